// Gateway: the clearance of tools against a part in the NC system, and the
// checks of toolpath elements against it.
#include <cmath>
#include <limits>

#include "core/Contour.h"
#include "core/Element.h"
#include "core/Globals.h"
#include "core/MathFacadeSolidInternal.h"
#include "core/ToolClearance.h"

// Tool moves in NC coordinates are tested for how deep a tool cuts into a part, with the part
// brought there by the matrix taken from g_LSC at this call. CheckElement and CheckContour turn
// elements into kernel moves through ElementMove; lines and arcs of plane 0 go to the kernel as
// they are, while arcs of planes 1 and 2 are cut into chords and run with a slightly larger tool.
// TopUnder asks the kernel about the plan path alone. The caller owns the object returned here,
// and gets null for a null part.
CToolClearance* CMathFacade::ToolClearanceLSC(MbSolid* part, double deflection) {
  if (!part) return nullptr;
  return new CToolClearance(*part, LscIntoMatrix(g_LSC), deflection);
}

namespace {

// Measured in plan only, so a helical turn whose ends differ just in z counts as closed.
bool Coincide(const CElement& e) { return std::hypot(e.ex - e.sx, e.ey - e.sy) <= g_Tolerance; }

MbClearanceHit Clear() { return MbClearanceHit(); }

// Infinite depth with hit set makes a caller that looks at neither known nor the reason treat the
// move as a collision.
MbClearanceHit Unanswered() {
  MbClearanceHit h;
  h.hit = true;
  h.depth = std::numeric_limits<double>::infinity();
  h.known = false;
  return h;
}

}  // namespace

CToolClearance::CToolClearance(const MbSolid& part, const MbMatrix3D& intoNc, double deflection)
    : kernel_(new MbToolClearance(part, intoNc, deflection)) {}

CToolClearance::~CToolClearance() = default;

bool CToolClearance::Ok() const { return kernel_->Ok(); }

double CToolClearance::Deflection() const { return kernel_->Deflection(); }

MbClearanceHit CToolClearance::Penetration(const MbToolMove& move, const MbToolShape& tool) const {
  return kernel_->Penetration(move, tool);
}

MbBodyVerdict CToolClearance::BoxVerdict(double x0, double y0, double x1, double y1, double halfWidth, double zlo,
                                         double zhi) const {
  return kernel_->BoxVerdict(x0, y0, x1, y1, halfWidth, zlo, zhi);
}

MbBodyVerdict CToolClearance::CylinderVerdict(double x, double y, double radius, double zlo, double zhi) const {
  return kernel_->CylinderVerdict(x, y, radius, zlo, zhi);
}

// On false the move is left untouched, and the element needs CheckVerticalArc or has no path to
// test.
bool CToolClearance::ElementMove(const CElement& e, MbToolMove& move) {
  if (e.type == 'L') {
    move = MbToolMove::Line(e.sx, e.sy, e.sz, e.ex, e.ey, e.ez);
    return true;
  }
  if ((e.type != 'A' && e.type != 'C') || e.plane != 0) return false;
  // The last argument marks a full turn: with coinciding ends the two end angles are equal and
  // can't tell a whole circle from no motion.
  move = MbToolMove::Arc(e.sx, e.sy, e.sz, e.ex, e.ey, e.ez, e.cx, e.cy, e.direction == 1,
                         e.type == 'C' || Coincide(e));
  return true;
}

MbClearanceHit CToolClearance::CheckElement(const CElement& e, const MbToolShape& tool) const {
  MbToolMove move;
  if (ElementMove(e, move)) return kernel_->Penetration(move, tool);
  if (e.type == 'A' || e.type == 'C') return CheckVerticalArc(e, tool);
  return Clear();
}

MbClearanceHit CToolClearance::CheckVerticalArc(const CElement& e, const MbToolShape& tool) const {
  if (!kernel_->Ok() || (e.plane != 1 && e.plane != 2)) return Unanswered();
  // The plane's axes u, v with u x v the normal (Y or X); the arc turns
  // about the normal counter-clockwise for direction -1.
  const double c[3] = {e.cx, e.cy, e.cz}, s[3] = {e.sx, e.sy, e.sz}, f[3] = {e.ex, e.ey, e.ez};
  // Plane 1 takes u = Z, v = X (Z x X = Y); plane 2 takes u = Y, v = Z (Y x Z = X).
  const int u = e.plane == 1 ? 2 : 1, v = e.plane == 1 ? 0 : 2;
  const double r = std::hypot(s[u] - c[u], s[v] - c[v]);
  // Written as a negated comparison so that a NaN radius is turned away too.
  if (!(r > g_Tolerance) || !std::isfinite(r)) return Unanswered();
  const double a0 = std::atan2(s[v] - c[v], s[u] - c[u]), a1 = std::atan2(f[v] - c[v], f[u] - c[u]);
  const bool ccw = e.direction != 1;
  double sweep = 2 * g_Pi;
  if (std::hypot(f[u] - s[u], f[v] - s[v]) > g_Tolerance) {
    // Brought into (0, 2 pi] below: from 170 to -170 degrees counter-clockwise gives -340, then
    // 20; clockwise gives 340 at once.
    sweep = ccw ? a1 - a0 : a0 - a1;
    while (sweep <= 0) sweep += 2 * g_Pi;
    while (sweep > 2 * g_Pi) sweep -= 2 * g_Pi;
  }
  // Chords within a quarter of the deflection of the arc; each tool
  // position of the arc lies within the sagitta of a chord's, so a tool
  // grown by it all round (its tip lowered as much) holds the arc's tool.
  const double sag = 0.25 * kernel_->Deflection();
  // From sag = r (1 - cos(step / 2)). With r = 10 and deflection 0.04, sag is 0.01, step about
  // 0.0894, and a full turn takes 71 chords. The clamp keeps acos defined when sag exceeds 2r.
  const double step = 2 * std::acos(std::max(-1.0, 1 - sag / r));
  const int n = std::min(100000, std::max(1, static_cast<int>(std::ceil(sweep / step))));
  // The length grows by twice the sagitta because the tip is lowered by one, which leaves the top
  // one higher.
  const MbToolShape grown{tool.radius + sag, tool.cornerRadius + sag, tool.length + 2 * sag};
  const auto at = [&](int i, double p[3]) {
    const double a = a0 + (ccw ? 1 : -1) * sweep * i / n;
    p[0] = c[0], p[1] = c[1], p[2] = c[2];
    p[u] += r * std::cos(a);
    p[v] += r * std::sin(a);
    // The coordinate along the normal comes from the start point, not the centre.
    p[e.plane == 1 ? 1 : 0] = s[e.plane == 1 ? 1 : 0];
    p[2] -= sag;
  };
  std::vector<MbToolMove> chords;
  for (int i = 0; i < n; ++i) {
    double p[3], q[3];
    at(i, p);
    at(i + 1, q);
    chords.push_back(MbToolMove::Line(p[0], p[1], p[2], q[0], q[1], q[2]));
  }
  MbClearanceHit worst;
  const std::vector<MbClearanceHit> hits = kernel_->Penetrations(chords, grown);
  for (size_t i = 0; i < hits.size(); ++i) {
    if (!hits[i].known) return hits[i];
    if (hits[i].depth > worst.depth) {
      worst = hits[i];
      // Turns the chord's own parameter into that of the whole arc: halfway along chord 2 of 4
      // gives (2 + 0.5) / 4 = 0.625.
      worst.t = (double(i) + hits[i].t) / n;
    }
  }
  return worst;
}

std::vector<MbClearanceHit> CToolClearance::CheckContour(const CContour& c, const MbToolShape& tool,
                                                         double exactAbove) const {
  std::vector<MbClearanceHit> out;
  std::vector<MbToolMove> moves;
  // Slot in out of each batched move: for line, vertical arc, line it holds 0 and 2, so the second
  // kernel answer lands in out[2] and results keep the contour's order.
  std::vector<size_t> where;
  for (CNode* n = c.elements.Head(); n; n = n->next) {
    const CElement* e = n->As<CElement>();
    MbToolMove m;
    if (e && ElementMove(*e, m)) {
      moves.push_back(m);
      where.push_back(out.size());
      out.emplace_back();
    } else {
      out.push_back(e ? CheckElement(*e, tool) : Clear());
    }
  }
  const std::vector<MbClearanceHit> hits = kernel_->Penetrations(moves, tool, 0, exactAbove);
  for (size_t k = 0; k < hits.size(); ++k) out[where[k]] = hits[k];
  return out;
}

double CToolClearance::TopUnder(const CElement& e, double radius) const {
  if (e.type == 'L') return kernel_->TopUnder(MbToolMove2D::Segment(e.sx, e.sy, e.ex, e.ey), radius);
  if ((e.type == 'A' || e.type == 'C') && e.plane == 0)
    return kernel_->TopUnder(
        MbToolMove2D::Arc(e.sx, e.sy, e.ex, e.ey, e.cx, e.cy, e.direction == 1, e.type == 'C' || Coincide(e)),
        radius);
  // NaN fails every ordered comparison, so callers must test for it explicitly.
  return std::numeric_limits<double>::quiet_NaN();
}
