#pragma once
// A plate with pockets built in code for the Z-level tests: the region of
// the operation is filled by hand (pieces, companions, stock of the step), so
// that the computation runs without the region's face picking.
#include <gtest/gtest.h>

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakePrism.hxx>
#include <TopoDS_Shape.hxx>

#include <cmath>
#include <set>
#include <vector>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/LSC.h"
#include "core/MathFacade.h"
#include "ncout/Cadre.h"
#include "ncout/MotionFrames.h"
#include "ncout/SubProgram.h"
#include "operation/Region3D.h"
#include "ops_milling/ZLayerRecord.h"
#include "ops_milling/ZLayers.h"
#include "platform/os/TextCodec.h"
#include "postproc/PostProcessor.h"
#include "tests/operation/OperationTestSupport.h"

namespace zltest {

inline CContour* Rectangle(double x1, double y1, double x2, double y2, double z) {
  CContour* c = (new CContour)->Init();
  const double p[5][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}, {x1, y1}};
  for (int i = 0; i < 4; ++i) {
    CElement* e = (new CElement)->Init(p[i][0], p[i][1], z, p[i + 1][0], p[i + 1][1], z, 'L', 0);
    e->cz = z;
    c->elements.Append(e);
  }
  c->zLevel = z;
  return c;
}

// A box from (x1, y1, z1) to (x2, y2, z2), registered with the gateway.
inline MbSolid* Box(double x1, double y1, double z1, double x2, double y2, double z2) {
  CMathFacade math;
  CContour* c = Rectangle(x1, y1, x2, y2, z1);
  MbContour* k = math.ToMbContour(c, 1);
  c->Free();
  delete c;
  return math.ExtrudeContourLSC(k, z2 - z1, z1, 0);
}

// The plate (-20, -20, -20) to (120, 80, 0) with a pocket 40 x 40, 16 deep
// (X 20..60, Y 20..60), beside a shallow one 4 deep (X 60..90), and under
// the shallow one's floor the pocket runs on under a lip as far as X 82.9:
// the lip's underside, half a degree off the floor, rises from Z -4.2 there
// to the floor's edge at X 60. A plane a hair under the floor shows the
// lip's edge 115 times that hair back from X 60.
inline TopoDS_Shape PartWithALipAtAFloorsRim() {
  const double run = 0.2 / std::tan(0.5 * M_PI / 180);
  BRepBuilderAPI_MakePolygon side(gp_Pnt(60, 20, -4), gp_Pnt(60 + run, 20, -4.2), gp_Pnt(60 + run, 20, -16),
                                  gp_Pnt(60, 20, -16), true);
  const TopoDS_Shape undercut =
      BRepPrimAPI_MakePrism(BRepBuilderAPI_MakeFace(side.Wire()).Face(), gp_Vec(0, 40, 0)).Shape();
  TopoDS_Shape part = BRepPrimAPI_MakeBox(gp_Pnt(-20, -20, -20), gp_Pnt(120, 80, 0)).Shape();
  part = BRepAlgoAPI_Cut(part, BRepPrimAPI_MakeBox(gp_Pnt(20, 20, -16), gp_Pnt(60, 60, 1)).Shape()).Shape();
  part = BRepAlgoAPI_Cut(part, BRepPrimAPI_MakeBox(gp_Pnt(60, 20, -4), gp_Pnt(90, 60, 1)).Shape()).Shape();
  return BRepAlgoAPI_Cut(part, undercut).Shape();
}

// One pocket of the plate: the material inside it (less a round island when
// islandR > 0) from its bottom up to Z 0.
struct Pocket {
  double x1, y1, x2, y2, depth;
  double islandX = 0, islandY = 0, islandR = 0;
};

class ZLevelTest : public optest::OperationTest {
 protected:
  void SetUp() override {
    OperationTest::SetUp();
    const double ax[3] = {1, 0, 0}, ay[3] = {0, 1, 0}, az[3] = {0, 0, 1};
    g_LSC.SetFromAxes(0, 0, 0, ax, ay, az);
    AddTool(u"Фреза 10", 5.0);
    op = new CMill_Z_LAYERS();
    op->nToolPosition = 0;
    op->GetAutoRadius();
    op->isQuiet = true;
    plan->turns = {op};
  }
  void TearDown() override {
    plan->turns.clear();
    delete op;
    op = nullptr;
    CMathFacade().ReleaseAll();
    g_LSC.Clear();
    OperationTest::TearDown();
  }

  // The plate 100 x 80 x 20 (top at Z 0) with the pockets cut: the stock of
  // the step is the plate, each pocket a piece and the part its companion.
  void MakePlate(const std::vector<Pocket>& pockets) {
    CMathFacade math;
    Bstr text(u"");
    std::vector<MbSolid*> pieces;
    for (const Pocket& p : pockets) {
      MbSolid* piece = Box(p.x1, p.y1, -p.depth, p.x2, p.y2, 0);
      if (p.islandR > 0) {
        MbSolid* island = math.MakeCylinderSolid(p.islandX, p.islandY, -p.depth - 1, 2 * p.islandR, p.depth + 2);
        piece = math.BooleanDifference(piece, island, text, 0);
        math.DeleteSolid(island);
      }
      ASSERT_NE(piece, nullptr);
      pieces.push_back(piece);
    }
    for (MbSolid* piece : pieces) {
      MbSolid* part = Box(-20, -20, -20, 120, 80, 0);
      for (MbSolid* other : pieces) part = math.BooleanDifference(part, other, text, 0);
      ASSERT_NE(part, nullptr);
      op->pRegion->listPieces.Append(piece);
      op->pRegion->listWorkSurfaces.Append(part);
    }
    op->pRegion->pSourceSolid = Box(-20, -20, -20, 120, 80, 0);
  }

  // The plate of MakePlate less the piece, the region's only piece; false
  // when the part cannot be made.
  bool UsePieceInPlate(MbSolid* piece) {
    CMathFacade math;
    Bstr text(u"");
    MbSolid* part =
        piece ? math.BooleanDifference(Box(-20, -20, -20, 120, 80, 0), math.CopySolid(piece), text, 0) : nullptr;
    if (!part) return false;
    op->pRegion->listPieces.Append(piece);
    op->pRegion->listWorkSurfaces.Append(part);
    op->pRegion->pSourceSolid = Box(-20, -20, -20, 120, 80, 0);
    return true;
  }

  // Reads a sample postprocessor of the build into pp and gives it to the
  // operation; false when it cannot be read.
  bool UseSamplePostprocessor(CPostProcessor& pp, const char* file) {
    pp.name = zavek::os::Utf8ToUtf16(file);
    pp.path = zavek::os::Utf8ToUtf16(std::string(ZAVEK_TEST_DATA_DIR) + "/../../resources/POSTPROCESSORS/" + file);
    if (!pp.Read()) return false;
    op->SetPostProcessorData(&pp);
    return true;
  }

  // Sets a row of an elementary cycle by its text.
  void SetRow(CCycle_Auto& cycle, int row, const char16_t* text) { cycle.rows[row].sText = text; }

  // Motion frames of the operation (lines and arcs) in order.
  std::vector<CCadreISO*> Moves(const CNodeList& frames) {
    std::vector<CCadreISO*> moves;
    for (CNode* n = frames.Head(); n; n = n->next) {
      CCadreISO* f = n->As<CCadreISO>();
      if (dynamic_cast<CCadre_LineG01*>(f) || dynamic_cast<CCadre_ArcG02*>(f)) moves.push_back(f);
    }
    return moves;
  }

  // The Z values of horizontal feed moves, rounded to 1e-4.
  std::set<double> CuttingLevels(const CNodeList& frames) {
    std::set<double> levels;
    for (CCadreISO* f : Moves(frames))
      if (!f->isRapid && std::fabs(f->Z1 - f->Z2) < 1e-6 && f->Z2 < -1e-3)
        levels.insert(std::round(f->Z2 * 1e4) / 1e4);
    return levels;
  }

  CMill_Z_LAYERS* op = nullptr;
};

}  // namespace zltest
