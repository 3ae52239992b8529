#pragma once
// CToolClearance: the clearance of a tool against a part in the NC system
// that was current (g_LSC) when CMathFacade::ToolClearanceLSC made it. Moves
// are given in that system: elements of toolpaths ('L' lines, 'A' arcs and
// helices about NC Z, 'C' full circles) or kernel moves. An answer with
// `known` false (a clearance that could not be made, a bad element) counts
// as a cut: nothing unanswered passes as clear.
#include <memory>
#include <vector>

#include "platform/kernel/MbToolClearance.h"

class CContour;
class CElement;
class MbSolid;

class CToolClearance {
 public:
  // The part taken into the NC system by the matrix (see ToolClearanceLSC).
  CToolClearance(const MbSolid& part, const MbMatrix3D& intoNc, double deflection);
  ~CToolClearance();
  CToolClearance(const CToolClearance&) = delete;
  CToolClearance& operator=(const CToolClearance&) = delete;

  bool Ok() const;
  // A cut is a depth above a tolerance larger than this.
  double Deflection() const;

  MbClearanceHit Penetration(const MbToolMove& move, const MbToolShape& tool) const;
  // Vertical prisms against the part (MbToolClearance::BoxVerdict,
  // CylinderVerdict).
  MbBodyVerdict BoxVerdict(double x0, double y0, double x1, double y1, double halfWidth, double zlo,
                           double zhi) const;
  MbBodyVerdict CylinderVerdict(double x, double y, double radius, double zlo, double zhi) const;
  // The element as a tool move. Elements that do not move the tool ('F',
  // 'P', 'R', '0') and arcs in the planes of NC X or Y (checked through
  // chords by CheckElement) give false. An 'A' whose ends coincide is taken
  // as a full turn, like 'C'.
  static bool ElementMove(const CElement& e, MbToolMove& move);
  // The penetration of the element's move (rapids and feed moves alike);
  // elements that do not move the tool are clear.
  MbClearanceHit CheckElement(const CElement& e, const MbToolShape& tool) const;
  // One answer per element of the contour, in its order; depths up to
  // exactAbove need not be exact (see MbToolClearance::Penetration).
  std::vector<MbClearanceHit> CheckContour(const CContour& c, const MbToolShape& tool, double exactAbove = 0) const;
  // The highest z of material within the radius of the element seen from
  // above ('L', 'A', 'C'); -infinity where there is none, NaN for another
  // element or when the clearance is not Ok().
  double TopUnder(const CElement& e, double radius) const;

 private:
  // The arc of an element in the plane of NC X or Y by chords, each checked
  // with a tool grown by the chords' sagitta.
  MbClearanceHit CheckVerticalArc(const CElement& e, const MbToolShape& tool) const;
  std::unique_ptr<MbToolClearance> kernel_;
};
