// The contour panel: picks of edges, faces and the start vertex through the
// queue UI driver, the direction that swaps lead-in and overrun, and OK that
// copies the working copy back while Cancel leaves the operation.
#include <BRepPrimAPI_MakeBox.hxx>

#include <string>

#include "ZLevelTestSupport.h"
#include "ops_milling/Contour.h"
#include "ops_milling/ContourPanel.h"

namespace zltest {
namespace {

using zavek::ui::ModalScript;
using namespace zavek::host;

class ContourPanelTest : public ZLevelTest {
 protected:
  void SetUp() override {
    ZLevelTest::SetUp();
    savedVersion = g_HostMajorVersion;
    g_HostMajorVersion = 23;
    contour.nToolPosition = 0;
    contour.isQuiet = true;
    auto part = doc->TopPart();
    part->AddBody(BRepPrimAPI_MakeBox(40, 30, 10).Shape(), "Блок");
    edges = part->EdgeIds(0);
    vertex = part->VertexIds(0)[0];
    face = part->FaceIds(0)[0];
  }
  void TearDown() override {
    g_IsBusy = 0;
    g_HostMajorVersion = savedVersion;
    ZLevelTest::TearDown();
  }
  ModalScript Script() { return ModalScript::Panel("Фрезерование по контуру"); }
  std::string Edge(int k) { return "edge " + std::to_string(edges[size_t(k)]); }
  CMill_CONTOUR contour;
  std::vector<int> edges;
  int vertex = 0, face = 0;
  int savedVersion = 0;
};

TEST_F(ContourPanelTest, PicksToggleObjectsAndTheStartVertex) {
  // An edge picked twice goes out again; the face and the other edge stay,
  // in the order picked; the vertex picked twice is cleared again.
  driver.QueueModal(Script()
                        .Set("@pick", Edge(2).c_str())
                        .Set("@pick", std::to_string(face).c_str())
                        .Set("@pick", Edge(5).c_str())
                        .Set("@pick", Edge(2).c_str())
                        .Set("@pick", ("vertex " + std::to_string(vertex)).c_str())
                        .Ok());
  EXPECT_EQ(EditContourOperation(&contour), 1);
  driver.ExpectAllConsumed();
  auto part = doc->TopPart();
  ASSERT_EQ(contour.Edges.Count(), 2);
  EXPECT_TRUE(IsSameComObject(contour.Edges.Head()->ComObject(), part->ModelObject(kObjectFace, face).Get()));
  EXPECT_TRUE(
      IsSameComObject(contour.Edges.Head()->next->ComObject(), part->ModelObject(kObjectEdge, edges[5]).Get()));
  ASSERT_TRUE(contour.pVertex);

  driver.QueueModal(Script().Set("@pick", ("vertex " + std::to_string(vertex)).c_str()).Ok());
  EXPECT_EQ(EditContourOperation(&contour), 1);
  EXPECT_FALSE(contour.pVertex);

  // Cancel keeps the operation as it was.
  driver.QueueModal(Script().Set("@pick", Edge(5).c_str()).Cancel());
  EXPECT_EQ(EditContourOperation(&contour), 2);
  EXPECT_EQ(contour.Edges.Count(), 2);
}

TEST_F(ContourPanelTest, DirectionSwapsLeadInAndOverrun) {
  driver.QueueModal(Script()
                        .Set(" Перебег", "По дуге влево")
                        .Set("Длина перебега", "3")
                        .Set("Припуск", "0,5")
                        .Set("Сменить направление", "1")
                        .Ok());
  EXPECT_EQ(EditContourOperation(&contour), 1);
  EXPECT_TRUE(contour.indNapr);
  EXPECT_EQ(contour.VrezanieType, 1);
  EXPECT_EQ(contour.VrezanieLength, 3);
  EXPECT_EQ(contour.PerebegType, 0);
  EXPECT_EQ(contour.PerebegLength, 1.5);
  EXPECT_EQ(contour.Pripusk, 0.5);

  // Ticked off again: back as they were.
  driver.QueueModal(Script().Set("Сменить направление", "0").Set(" Число повторений по оси Z*", "3").Ok());
  EXPECT_EQ(EditContourOperation(&contour), 1);
  EXPECT_FALSE(contour.indNapr);
  EXPECT_EQ(contour.VrezanieType, 0);
  EXPECT_EQ(contour.PerebegType, 1);
  EXPECT_EQ(contour.PerebegLength, 3);
  EXPECT_EQ(contour.cycleG500.rows[kG500Nz].sText, u"3");
}

}  // namespace
}  // namespace zltest
