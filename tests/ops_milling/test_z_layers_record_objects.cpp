// The Z-level record with a picked depth vertex of the part: stored, and read
// back after the document was saved, closed and reopened, as the part's own
// vertex object.
#include <BRepPrimAPI_MakeBox.hxx>

#include <string>

#include "ZLevelTestSupport.h"

#include "operation/BasePanel.h"

using namespace zltest;
using namespace zavek::host;

namespace {

using zavek::ui::ModalScript;

// A panel that takes one picked vertex as the operation's depth point.
class VertexPanel : public CBasePanel3D {
 public:
  explicit VertexPanel(CMill_Z_LAYERS& op) : op_(op) {}
  bool OnInitPanel() override {
    pPropertyManager->SetCaption(u"Вершина");
    return true;
  }
  bool FilterSelection(IUnknown* candidate) override {
    auto entity = ComPtr<IModelEntity>::QueryFrom(candidate);
    return entity && entity->Type() == kObjectVertex;
  }
  int OnObjectPicked(IUnknown* picked) override {
    op_.pPointDepth = ComPtr<IUnknown>(picked);
    return 3;
  }

 private:
  CMill_Z_LAYERS& op_;
};

}  // namespace

TEST_F(ZLevelTest, DepthVertexComesBackAsThePartsVertexAfterReopen) {
  const int savedVersion = g_HostMajorVersion;
  g_HostMajorVersion = 23;
  auto part = doc->TopPart();
  part->AddBody(BRepPrimAPI_MakeBox(100, 80, 20).Shape(), "Плита");
  const int vertexId = part->VertexIds(0)[5];
  double x = 0, y = 0, z = 0;
  {
    CMill_Z_LAYERS m;
    m.indDepth = 1;
    {
      VertexPanel panel(m);
      driver.QueueModal(ModalScript::Panel("Вершина").Set("@pick", ("vertex " + std::to_string(vertexId)).c_str()).Ok());
      ASSERT_EQ(panel.RunPanel(), 1);
    }
    ASSERT_TRUE(m.pPointDepth);
    ComPtr<IRegionHostPoint>::QueryFrom(m.pPointDepth.Get())->GetPoint(x, y, z);
    ASSERT_TRUE(m.Save(3));
  }
  g_HostMajorVersion = savedVersion;
  part = nullptr;
  const std::u16string path = FromPath(dir + "/zlevel.m3d");
  ASSERT_TRUE(doc->SaveAs(path));
  ASSERT_TRUE(doc->Close(false));
  doc = Host().Documents()->Open(path, true, false);
  ASSERT_TRUE(doc);
  part = doc->TopPart();

  CMill_Z_LAYERS r;
  ASSERT_TRUE(r.Load(3));
  EXPECT_EQ(r.indDepth, 1);
  ASSERT_TRUE(r.pPointDepth);
  EXPECT_TRUE(IsSameComObject(r.pPointDepth.Get(), part->ModelObject(kObjectVertex, vertexId).Get()));
  double rx = 1, ry = 1, rz = 1;
  ComPtr<IRegionHostPoint>::QueryFrom(r.pPointDepth.Get())->GetPoint(rx, ry, rz);
  EXPECT_EQ(rx, x);
  EXPECT_EQ(ry, y);
  EXPECT_EQ(rz, z);
}
