// A picked floor the region's solids lose is no silent loss: the levels over
// it are made in the plane, and the operation names the floor. The island
// pocket's floors and island side picked keep the levels on the solids; the
// tests make the solids lose the pocket's floor (Z-8).
#include "ZLevelIslandPocket.h"

#include <string>
#include <vector>


namespace zltest {
namespace {

class ZLevelLostFloorTest : public ZLevelIslandPocketTest {
 protected:
  void TearDown() override {
    SetZLevelSolidLayersFilter(nullptr);
    ZLevelIslandPocketTest::TearDown();
  }
};

// The levels of the solids under Z-1 dropped, as a region whose pieces stop
// short of a floor would leave them.
void DropLevelsBelow(CNodeList& layers, double z) {
  for (CNode* n = layers.Head(); n;) {
    CNode* next = n->next;
    ZLayer* layer = n->As<ZLayer>();
    std::vector<double> kept;
    size_t i = 0;
    for (CNode* c = layer->levelContours.Head(); c; ++i) {
      CNode* after = c->next;
      if (layer->levels[i] < z) {
        CContour* contour = c->As<CContour>();
        layer->levelContours.Remove(contour);
        contour->Free();
        delete contour;
      } else {
        kept.push_back(layer->levels[i]);
      }
      c = after;
    }
    layer->levels = kept;
    if (kept.empty()) {
      layers.Remove(layer);
      delete layer;
    }
    n = next;
  }
}

TEST_F(ZLevelLostFloorTest, AFloorTheSolidsLevelsMissIsLeveledInThePlaneAndNamed) {
  ASSERT_NO_FATAL_FAILURE(Pick(*op, true));
  bool computed = false;
  // nothing lost: no word of a floor
  const pathcheck::Report plain = Compute(*op, computed);
  ASSERT_TRUE(computed) << op->sDiagnostic.Utf8();
  EXPECT_TRUE(plain.Clean(0.995)) << plain.Print(3);
  EXPECT_EQ(op->sDiagnostic.Utf8(), "");

  int filtered = 0;
  SetZLevelSolidLayersFilter([&filtered](CNodeList& layers) {
    ++filtered;
    DropLevelsBelow(layers, -1);
  });
  const pathcheck::Report report = Compute(*op, computed);
  ASSERT_TRUE(computed) << op->sDiagnostic.Utf8();
  EXPECT_GT(filtered, 0);
  EXPECT_TRUE(report.Clean(0.995)) << report.Print(3);
  const std::string said = op->sDiagnostic.Utf8();
  EXPECT_NE(said.find("по плоским сечениям"), std::string::npos) << said;
  EXPECT_NE(said.find("не дошли до выбранного дна на Z-8.000"), std::string::npos) << said;
}

TEST_F(ZLevelLostFloorTest, AnExtendedSheetThatLostTheFloorIsNoWorkSheet) {
  ASSERT_NO_FATAL_FAILURE(Pick(*op, true));
  // the extension's sheet taken for the plate's top plane: it still cuts
  // the stock, and the piece it makes stops at the top, over the pocket
  int extended = 0;
  op->pRegion->extendedSheetFilter = [&extended](MbSolid* sheet) {
    ++extended;
    CMathFacade math;
    math.DeleteSolid(sheet);
    return math.MakeSectionPlane(500, 0);
  };
  bool computed = false;
  const pathcheck::Report report = Compute(*op, computed);
  op->pRegion->extendedSheetFilter = nullptr;
  ASSERT_TRUE(computed) << op->sDiagnostic.Utf8();
  EXPECT_GT(extended, 0);
  EXPECT_TRUE(report.Clean(0.995)) << report.Print(3);
  const std::string said = op->sDiagnostic.Utf8();
  EXPECT_NE(said.find("потеряла дно на Z-8.000"), std::string::npos) << said;
}

}  // namespace
}  // namespace zltest
