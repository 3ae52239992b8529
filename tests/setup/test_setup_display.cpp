// The setup in the 3D view: model files read into face meshes, and the four
// display switches of the plan (coordinate-system marker, stock, fixtures,
// machine base) adding their host objects when switched on and taking them
// out of the view when switched off, again and again, without leftovers.
#include "SetupTestSupport.h"

#include <BRepPrimAPI_MakeCylinder.hxx>
#include <cmath>
#include <gp_Ax2.hxx>

#include "display/ModelTess.h"
#include "platform/host/View3D.h"
#include "setup/SetupPlanLink.h"
#include "setup/TableObj.h"
#include "shell/Plan.h"
#include "shell/Settings.h"

using namespace setuptest;

namespace {

class SetupDisplay : public SetupTest {
 protected:
  void SetUp() override {
    SetupTest::SetUp();
    scene = DocumentScene(doc.Get());
    ASSERT_TRUE(scene);
    g_Settings = SETTINGS();
  }
  void TearDown() override {
    scene.reset();
    SetupTest::TearDown();
  }
  // A row of the table that reads its model from a file of its own.
  static void AddFileRow(CTableObj& table, const std::string& path, double x, double y, double z) {
    ParamTool* row = table.AppendRow();
    row->sToolName = Bstr(u"model");
    row->sFileName = Bstr(path);
    row->isFromCatalog = false;
    row->CorrectX = x;
    row->CorrectY = y;
    row->CorrectZ = z;
  }
  std::shared_ptr<Scene> scene;
};

}  // namespace

TEST_F(SetupDisplay, ModelFileBecomesOneFaceMeshPerFace) {
  WriteModel(dir + "/box.m3d", {});
  const int documents = OpenDocuments();
  {
    CModelTess model;
    ASSERT_TRUE(LoadModelTess(model, zavek::os::Utf8ToUtf16(dir + "/box.m3d"), false));
    EXPECT_EQ(OpenDocuments(), documents);  // opened unseen and closed again
    ASSERT_EQ(model.partCount, 1);
    CModelTessPart* part = model.parts[0];
    ASSERT_EQ(part->faceCount, 6);
    for (int i = 0; i < 6; ++i) {
      EXPECT_GE(part->faces[i]->vertexCount, 6) << i;  // two triangles at least
      EXPECT_EQ(part->faces[i]->vertexCount % 3, 0);
    }
    model.CollectTriangles();
    // The box 10 x 20 x 30 at the origin (no NC system: world = NC).
    EXPECT_NEAR(model.box[0], 0, 1e-9);
    EXPECT_NEAR(model.box[4], 20, 1e-9);
    EXPECT_NEAR(model.box[5], 30, 1e-9);
    EXPECT_EQ(scene->Count(), 0);  // nothing is shown by reading
    model.ShowAt(0, 0, 0);
    EXPECT_EQ(scene->VisibleCount(), 6);
  }
  EXPECT_EQ(scene->Count(), 0);  // the model took its objects with it

  CModelTess missing;
  EXPECT_FALSE(LoadModelTess(missing, zavek::os::Utf8ToUtf16(dir + "/none.m3d"), false));
  EXPECT_EQ(missing.partCount, 0);
}

// An assembly gives one part of the model per component, each with the
// faces of its own body, in the assembly's order.
TEST_F(SetupDisplay, AssemblyBecomesOnePartPerComponent) {
  const std::string path = dir + "/pair.a3d";
  {
    ComPtr<IDocument> assembly = Host().Documents()->Add(kDocumentAssembly, false);
    ASSERT_TRUE(assembly);
    ComPtr<IPart> top = assembly->TopPart();
    ASSERT_TRUE(top);
    top->AddBody(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), "box");
    top->AddBody(BRepPrimAPI_MakeCylinder(gp_Ax2(gp_Pnt(50, 0, 0), gp_Dir(0, 0, 1)), 5, 10).Shape(), "pin");
    ASSERT_TRUE(assembly->SaveAs(zavek::os::Utf8ToUtf16(path)));
    assembly->Close(false);
  }
  const int documents = OpenDocuments();
  CModelTess model;
  ASSERT_TRUE(LoadModelTess(model, zavek::os::Utf8ToUtf16(path), false));
  EXPECT_EQ(OpenDocuments(), documents);
  ASSERT_EQ(model.partCount, 2);
  EXPECT_EQ(model.parts[0]->faceCount, 6);  // the box
  EXPECT_EQ(model.parts[1]->faceCount, 3);  // the pin: side, top, bottom
  // Each part's faces lie on its own body.
  for (int p = 0; p < 2; ++p)
    for (int f = 0; f < model.parts[p]->faceCount; ++f) {
      const CTessellationObjectFace* face = model.parts[p]->faces[f];
      ASSERT_GT(face->vertexCount, 0);
      for (int v = 0; v < face->vertexCount; ++v) {
        const double x = face->vertices[v].x;
        if (p == 0) EXPECT_LE(x, 10 + 1e-6);
        else EXPECT_GE(x, 45 - 1e-6);
      }
    }
  model.ShowAt(0, 0, 0);
  EXPECT_EQ(scene->VisibleCount(), 9);
}

// A face the host gave a colour and material of its own shows them (kept in
// the document file); the other faces show the model's.
TEST_F(SetupDisplay, FacesShowTheirOwnColourAndMaterial) {
  const std::string path = dir + "/painted.m3d";
  FaceAppearanceData red;
  red.color = 0x0000FF;
  red.ambient = 0.1;
  red.diffuse = 0.2;
  red.specularity = 0.3;
  red.shininess = 0.4;
  red.transparency = 0.25;
  red.emission = 0.6;
  int painted = 0;
  {
    ComPtr<IDocument> m = Host().Documents()->Add(kDocumentPart, false);
    ComPtr<IPart> part = m->TopPart();
    part->AddBody(BRepPrimAPI_MakeBox(10, 20, 30).Shape(), "body");
    painted = part->FaceIds(0).at(2);
    part->SetFaceAppearance(painted, red);
    // Bad input is refused and changes nothing.
    FaceAppearanceData bad = red;
    bad.diffuse = 1.5;
    EXPECT_THROW(part->SetFaceAppearance(painted, bad), ComError);
    bad.diffuse = std::nan("");
    EXPECT_THROW(part->SetFaceAppearance(painted, bad), ComError);
    EXPECT_THROW(part->SetFaceAppearance(9999, red), ComError);
    ASSERT_TRUE(m->SaveAs(zavek::os::Utf8ToUtf16(path)));
    m->Close(false);
  }
  {
    // Read back from the file.
    ComPtr<IDocument> m = Host().Documents()->Open(zavek::os::Utf8ToUtf16(path), false, true);
    ASSERT_TRUE(m);
    FaceAppearanceData look;
    ASSERT_TRUE(m->TopPart()->FaceAppearance(painted, look));
    EXPECT_EQ(look.color, 0x0000FF);
    EXPECT_DOUBLE_EQ(look.diffuse, 0.2);
    EXPECT_FALSE(m->TopPart()->FaceAppearance(m->TopPart()->FaceIds(0).at(0), look));
    m->Close(false);
  }
  CModelTess model;
  model.SetColor(0x808080);
  model.SetTransparency(0.5);
  ASSERT_TRUE(LoadModelTess(model, zavek::os::Utf8ToUtf16(path), false));
  ASSERT_EQ(model.partCount, 1);
  ASSERT_EQ(model.parts[0]->faceCount, 6);
  for (int f = 0; f < 6; ++f) {
    SCOPED_TRACE(f);
    const CTessellationObjectFace* face = model.parts[0]->faces[f];
    if (f == 2) {
      EXPECT_EQ(face->color, 0x0000FF);
      EXPECT_DOUBLE_EQ(face->ambient, 0.1);
      EXPECT_DOUBLE_EQ(face->diffuse, 0.2);
      EXPECT_DOUBLE_EQ(face->specularity, 0.3);
      EXPECT_DOUBLE_EQ(face->shininess, 0.4);
      EXPECT_DOUBLE_EQ(face->transparency, 0.25);
      EXPECT_DOUBLE_EQ(face->emission, 0.6);
    } else {
      EXPECT_EQ(face->color, 0x808080);
      EXPECT_DOUBLE_EQ(face->transparency, 0.5);
    }
  }
}

TEST_F(SetupDisplay, PlanDisplaySwitchesAddAndRemoveHostObjects) {
  CPlanSetupLink& link = SetupPlanLink();
  ASSERT_TRUE(zavek::os::MakeFolders(addin + "/XML"));
  WriteModel(addin + "/XML/LSK.m3d", {});
  WriteModel(addin + "/STOCKS/Параллелепипед.m3d", {{u"A", 1, u""}, {u"B", 1, u""}, {u"C", 1, u""}, {u"H", 1, u""}});
  WriteModel(dir + "/vise.m3d", {});
  WriteModel(dir + "/table.m3d", {});
  CSPID& s = *GetSPID();
  s.InitDefaultStock();
  ASSERT_EQ(s.SposobBuildSource, 1);
  AddFileRow(s.TableGadgets, dir + "/vise.m3d", 0, 0, 0);
  AddFileRow(s.TableGadgets, dir + "/vise.m3d", 100, 0, 0);
  AddFileRow(s.TableMachine, dir + "/table.m3d", 0, 0, -50);

  struct Case {
    int what;          // action 31 + what
    int shownObjects;  // faces of the models it shows
    bool keepsObjects; // switched off, the objects stay built (hidden)
  };
  for (const Case c : {Case{0, 6, false}, Case{1, 6, false}, Case{2, 12, true}, Case{3, 6, true}}) {
    SCOPED_TRACE(c.what);
    const int before = scene->Count();
    for (int round = 0; round < 2; ++round) {
      link.ToggleDisplay(s, c.what);
      EXPECT_TRUE(link.IsShown(s, c.what));
      EXPECT_EQ(scene->VisibleCount(), c.shownObjects);
      EXPECT_EQ(scene->Count(), before + c.shownObjects);
      link.ToggleDisplay(s, c.what);
      EXPECT_FALSE(link.IsShown(s, c.what));
      EXPECT_EQ(scene->VisibleCount(), 0);
      EXPECT_EQ(scene->Count(), before + (c.keepsObjects ? c.shownObjects : 0));
    }
  }
  // The stock preview stands where the fitted shape's origin is: the centre
  // of the part's top face (the test's shape keeps its 10 x 20 x 30 box).
  link.ToggleDisplay(s, 1);
  double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
  for (const auto& [id, o] : scene->Objects()) {
    if (!o.visible) continue;
    double a[3], b[3];
    ASSERT_TRUE(o.Box(a, b));
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], a[k]), hi[k] = std::max(hi[k], b[k]);
    EXPECT_EQ(o.color, static_cast<int32_t>(g_Settings.ColorStock));
  }
  const double expectLo[3] = {20, 10, 0}, expectHi[3] = {30, 30, 30};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(lo[k], expectLo[k], 1e-6) << k;
    EXPECT_NEAR(hi[k], expectHi[k], 1e-6) << k;
  }

  // The setup going takes every object it made out of the view.
  ReleaseSPID();
  EXPECT_EQ(scene->Count(), 0);
}

TEST_F(SetupDisplay, ToolModelsFollowTheSpindle) {
  const std::string path = dir + "/cutter.m3d";
  WriteModel(path, {{u"D", 10, u"Диаметр"}, {u"isRotated", 0, u"Вращение"}});
  CSPID& s = *GetSPID();
  s.Npositions = 2;
  ParamTool& tool = s.Tools[0];
  tool.nIndex = 0;
  tool.sToolName = Bstr(u"cutter");
  tool.sFileName = Bstr(path);
  tool.isFromCatalog = false;
  auto rotated = [&] {
    for (const ModelVariable& v : ModelVariables(path))
      if (v.name == u"isRotated") return v.value;
    return -1.0;
  };

  // One position: the model file is written and the caller's mesh replaced
  // by one of the new model.
  constexpr std::int32_t kMarked = 0x123456;  // tells the caller's mesh from a new one
  CModelTess* mesh = new CModelTess;
  mesh->color = kMarked;
  EXPECT_EQ(s.SetToolsRotated(mesh, 0, 1), 1);
  EXPECT_EQ(rotated(), 1.0);
  ASSERT_NE(mesh, nullptr);
  EXPECT_NE(mesh->color, kMarked);
  EXPECT_EQ(mesh->partCount, 1);
  // Already turning: nothing changes, the mesh stays.
  mesh->color = kMarked;
  s.SetToolsRotated(mesh, 0, 1);
  EXPECT_EQ(mesh->color, kMarked);
  delete mesh;

  // Every position: only marked for reopening; positions without a model are skipped.
  CModelTess* none = nullptr;
  EXPECT_EQ(s.SetToolsRotated(none, -1, 0), 2);
  EXPECT_FALSE(tool.isModelLoaded);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(rotated(), 1.0);  // the file is written when the model is next opened
}
