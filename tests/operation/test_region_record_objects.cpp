// The region record with the host's model objects: faces picked in a panel,
// stored, and read back after the part document was saved, closed and
// reopened, as the very objects the part hands out.
#include <BRepPrimAPI_MakeBox.hxx>

#include <string>

#include "OperationTestSupport.h"
#include "core/CoreMessages.h"
#include "operation/BasePanel.h"
#include "operation/Region3D.h"
#include "shell/HostConnection.h"

namespace optest {
namespace {

using zavek::ui::ModalScript;

// A panel that appends every picked model object to a list, once.
class PickPanel : public CBasePanel3D {
 public:
  explicit PickPanel(CNodeList& list) : list_(list) {}
  bool OnInitPanel() override {
    pPropertyManager->SetCaption(u"Выбор");
    return true;
  }
  // Only candidates that answer IModelEntity can be picked; anything else is refused before
  // OnObjectPicked.
  bool FilterSelection(IUnknown* candidate) override {
    return static_cast<bool>(ComPtr<IModelEntity>::QueryFrom(candidate));
  }
  // A repeated pick leaves the list alone but returns the same 3 as a new one, so the caller can't
  // tell them apart.
  int OnObjectPicked(IUnknown* picked) override {
    ComPtr<IUnknown> object(picked);
    if (!list_.FindComObject(object)) list_.AddComObject(object);
    return 3;
  }

 private:
  // Borrowed from the caller: the picks outlive the panel, and the list must outlive it too.
  CNodeList& list_;
};

// Pins the global host major version to 23 for each test and puts the earlier value back
// afterwards, so other tests in the process are unaffected.
class RegionRecordObjectsTest : public OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    savedVersion = g_HostMajorVersion;
    g_HostMajorVersion = 23;
  }
  void TearDown() override {
    // The flag is global, so a value left over from a panel run would carry into the next test.
    g_IsBusy = 0;
    g_HostMajorVersion = savedVersion;
    OperationTest::TearDown();
  }
  // Runs a PickPanel over the list with one scripted "@pick" per entry. The script has to be
  // queued before RunPanel, and its caption matches the one OnInitPanel sets. A failed ASSERT here
  // leaves only this helper, so the test goes on; the counts checked afterwards catch that.
  void Pick(CNodeList& list, const std::vector<std::string>& picks) {
    PickPanel panel(list);
    ModalScript script = ModalScript::Panel("Выбор");
    for (const auto& p : picks) script.Set("@pick", p.c_str());
    driver.QueueModal(script.Ok());
    ASSERT_EQ(panel.RunPanel(), 1);
  }
  // Replaces doc with the document read back from disk. Part pointers taken earlier belong to the
  // closed document, so callers drop them first and ask for TopPart again.
  void Reopen() {
    const std::u16string path = FromPath(dir + "/region.m3d");
    ASSERT_TRUE(doc->SaveAs(path));
    ASSERT_TRUE(doc->Close(false));
    doc = Host().Documents()->Open(path, true, false);
    ASSERT_TRUE(doc) << ToPath(Host().Documents()->LastError());
    ASSERT_TRUE(IsSameComObject(Host().ActiveDocument().Get(), doc.Get()));
  }
  int savedVersion = 0;
};

TEST_F(RegionRecordObjectsTest, PickedFacesAndFeaturesComeBackAsThePartsObjectsAfterReopen) {
  auto part = doc->TopPart();
  part->AddBody(BRepPrimAPI_MakeBox(100, 80, 20).Shape(), "Плита");
  part->AddBody(BRepPrimAPI_MakeBox(5, 5, 5).Shape(), "Прихват");
  // These ids are taken before the save and used again after reopening, so the test also relies on
  // them surviving the file.
  const std::vector<int> plate = part->FaceIds(0), clamp = part->FaceIds(1);
  const int clampBody = part->BodyId(1);
  {
    // The inner scope destroys this region before the document closes, so nothing checked later
    // can come from its lists.
    CRegion3D region(nullptr);
    region.Pripusk = 0.5;
    // The same face picked twice is held once.
    Pick(region.listFaces, {std::to_string(plate[4]), std::to_string(clamp[0]), std::to_string(plate[1]),
                            std::to_string(plate[4])});
    Pick(region.listFeatures, {"feature " + std::to_string(part->BodyId(0))});
    ASSERT_EQ(region.listFaces.Count(), 3);
    ASSERT_EQ(region.listFeatures.Count(), 1);
    ASSERT_TRUE(region.Save(u"Zavek.MILL.Mill.1.RGN"));
  }
  part = nullptr;
  Reopen();
  part = doc->TopPart();

  CRegion3D loaded(nullptr);
  ASSERT_TRUE(loaded.Load(u"Zavek.MILL.Mill.1.RGN"));
  EXPECT_EQ(loaded.Pripusk, 0.5);
  ASSERT_EQ(loaded.listFaces.Count(), 3);
  // The order of picking, with the plate's faces on either side of the clamp's: a record that
  // sorted or grouped its faces would fail.
  const int order[] = {plate[4], clamp[0], plate[1]};
  int i = 0;
  for (CNode* n = loaded.listFaces.Head(); n; n = n->next, ++i)
    EXPECT_TRUE(IsSameComObject(n->ComObject(), part->ModelObject(kObjectFace, order[i]).Get())) << i;
  ASSERT_EQ(loaded.listFeatures.Count(), 1);
  EXPECT_TRUE(
      IsSameComObject(loaded.listFeatures.Head()->ComObject(), part->ModelObject(kObjectFeature, part->BodyId(0)).Get()));
  // The loaded faces answer the region's face interface from the part.
  ComPtr<IRegionHostFace> face = ComPtr<IRegionHostFace>::QueryFrom(loaded.listFaces.Head()->ComObject());
  ASSERT_TRUE(face);
  EXPECT_EQ(face->FeatureName(), u"Плита");

  // A face whose body left the part is dropped; the others keep their order.
  for (int b = 0; b < part->BodyCount(); ++b)
    if (part->BodyId(b) == clampBody) part->RemoveBody(b);
  // Nothing was saved since the clamp was removed, so the record still dates from the three-face
  // save and the drop happens in Load: plate[4], clamp[0], plate[1] becomes plate[4], plate[1].
  CRegion3D again(nullptr);
  ASSERT_TRUE(again.Load(u"Zavek.MILL.Mill.1.RGN"));
  ASSERT_EQ(again.listFaces.Count(), 2);
  EXPECT_TRUE(IsSameComObject(again.listFaces.Head()->ComObject(), part->ModelObject(kObjectFace, plate[4]).Get()));
  EXPECT_TRUE(
      IsSameComObject(again.listFaces.Head()->next->ComObject(), part->ModelObject(kObjectFace, plate[1]).Get()));
}

TEST_F(RegionRecordObjectsTest, FacesOfAnotherDocumentLeaveTheStoredRecordAsItWas) {
  auto part = doc->TopPart();
  part->AddBody(BRepPrimAPI_MakeBox(10, 10, 10).Shape(), "Куб");
  {
    CRegion3D region(nullptr);
    region.listFaces.AddComObject(ComPtr<IUnknown>(part->ModelObject(kObjectFace, part->FaceIds(0)[0]).Get()));
    ASSERT_TRUE(region.Save(u"Zavek.MILL.Mill.2.RGN"));
  }
  auto other = Host().Documents()->Add(kDocumentPart, true);
  other->TopPart()->AddBody(BRepPrimAPI_MakeBox(10, 10, 10).Shape(), "Чужой");
  auto foreign = other->TopPart()->ModelObject(kObjectFace, other->TopPart()->FaceIds(0)[0]);
  // Makes doc the active document again before the save, so the foreign face belongs to a
  // different, still open document.
  doc->Activate();
  std::u16string shown;
  CoreMessageHandler previousHandler =
      SetCoreMessageHandler([&](const std::u16string& text, const std::u16string&) { shown += text; });
  {
    CRegion3D region(nullptr);
    // Differs from the stored 0, so even a partly rewritten record would show up in the check
    // after loading.
    region.Pripusk = 3;
    region.listFaces.AddComObject(ComPtr<IUnknown>(foreign.Get()));
    // The result is not checked; the captured message and the reloaded record decide the test.
    region.Save(u"Zavek.MILL.Mill.2.RGN");
  }
  // The handler captures shown by reference, so it must be replaced before shown goes out of
  // scope.
  SetCoreMessageHandler(previousHandler);
  // The host refused the foreign face; the user is told, the old record stays.
  EXPECT_NE(shown.find(u"Zavek.MILL.Mill.2.RGN"), std::u16string::npos);
  EXPECT_NE(shown.find(u"another document"), std::u16string::npos);
  CRegion3D loaded(nullptr);
  ASSERT_TRUE(loaded.Load(u"Zavek.MILL.Mill.2.RGN"));
  EXPECT_EQ(loaded.Pripusk, 0.0);
  ASSERT_EQ(loaded.listFaces.Count(), 1);
  EXPECT_TRUE(IsSameComObject(loaded.listFaces.Head()->ComObject(),
                              part->ModelObject(kObjectFace, part->FaceIds(0)[0]).Get()));
  other->Close(false);
}

}  // namespace
}  // namespace optest
