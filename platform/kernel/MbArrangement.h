// Engine shared by contour offsets and contour Booleans (not for use outside
// the kernel layer): a set of curves is split at all their meeting points
// into pieces between shared vertices; the caller selects and orients the
// pieces; the kept pieces are linked into closed simple loops (and, when
// asked, open chains). Lines stay lines and arcs stay arcs: pieces of one
// curve that follow each other in a loop are joined back into one segment.
//
// Also two spatial indexes over a set of curves: nearness of a point (is any
// curve closer than r?) and the winding number of a point (ray casting),
// both on a tree of the curves' boxes.
#pragma once

#include <utility>
#include <vector>

#include "platform/kernel/MbContour.h"

namespace mbarr {

struct Piece {
  int curve = 0;        // index of the curve in the arrangement
  double t0 = 0, t1 = 1;  // parameter range on that curve
  int v0 = 0, v1 = 0;   // vertices of its start and end
  double length = 0;
  MbCartPoint mid;      // point at the middle parameter
  bool keep = false;    // set by the caller
  bool reversed = false;  // set by the caller: the piece runs from t1 to t0
};

class Arrangement {
 public:
  explicit Arrangement(double eps) : eps_(eps) {}
  // The curve is not owned and must outlive the arrangement. Returns its index.
  int AddCurve(const MbCurve* c, int tag);
  // Meeting points of all curves, vertices and pieces.
  void Split();

  std::vector<Piece>& Pieces() { return pieces_; }
  const std::vector<Piece>& Pieces() const { return pieces_; }
  const MbCurve& CurveOf(const Piece& p) const { return *curves_[p.curve].c; }
  int TagOf(const Piece& p) const { return curves_[p.curve].tag; }
  const MbCartPoint& VertexPoint(int v) const { return vpts_[v]; }
  int VertexCount() const { return static_cast<int>(vpts_.size()); }

  // Links the kept pieces in their orientation. Closed loops (split at
  // repeated vertices, so each is simple; loops enclosing no area dropped)
  // go to loops; chains that do not close go to open when it is given.
  // Without open, chains whose ends lie within `bridge` of the starts of
  // others (or of their own) are joined by short lines into loops; the rest
  // are dropped. Returns the length of the kept pieces so dropped (their
  // indices go to leftOut when it is given). The caller owns the new
  // contours.
  double Link(std::vector<MbContour*>& loops, std::vector<MbContour*>* open, double bridge = 0,
              std::vector<int>* leftOut = nullptr) const;

 private:
  struct Curve {
    const MbCurve* c;
    int tag;
  };
  struct SplitPoint {
    double t;
    int point;  // index into pts_
  };
  int AddPoint(const MbCartPoint& p);
  void ClusterPoints();
  MbContour* BuildContour(const std::vector<int>& chain, bool closed) const;
  MbContour* BuildBridged(const std::vector<std::vector<int>>& chains) const;
  int StartV(const Piece& p) const { return p.reversed ? p.v1 : p.v0; }
  int EndV(const Piece& p) const { return p.reversed ? p.v0 : p.v1; }

  double eps_;
  std::vector<Curve> curves_;
  std::vector<std::vector<SplitPoint>> splits_;
  std::vector<MbCartPoint> pts_;  // raw points
  std::vector<int> cluster_;      // raw point -> vertex
  std::vector<MbCartPoint> vpts_;  // vertex points
  std::vector<Piece> pieces_;
};

// A static tree of boxes (split at the median of the longer side of their
// centres' box, a few boxes a leaf): the boxes within reach of a point, or
// crossed by a ray, in time logarithmic in their number plus what is found.
class BoxTree {
 public:
  BoxTree() = default;
  explicit BoxTree(const std::vector<MbRect>& boxes);
  // Calls visit(k) for every box k whose distance to p is below r (at most
  // r when `closed`), until visit returns true; true when it did. Visit may
  // lower r (a nearest search): the rest of the walk reaches as far as it
  // is then.
  template <class Visit>
  bool Near(const MbCartPoint& p, const double& r, bool closed, Visit visit) const;
  // Calls visit(k) for every box k that the ray from p towards +x meets
  // (bottom <= p.y <= top, right > p.x).
  template <class Visit>
  void Ray(const MbCartPoint& p, Visit visit) const;
  bool Empty() const { return nodes_.empty(); }

 private:
  struct Node {
    MbRect box;
    int first = 0, count = 0;  // a leaf: items_[first, first + count)
    int left = -1, right = -1;  // an inner node: its children
  };
  int Build(std::vector<int>& ids, int lo, int hi, const std::vector<MbRect>& boxes);
  std::vector<Node> nodes_;
  std::vector<int> items_;
  std::vector<MbRect> boxes_;
};

template <class Visit>
bool BoxTree::Near(const MbCartPoint& p, const double& r, bool closed, Visit visit) const {
  if (nodes_.empty()) return false;
  int stack[64];
  int top = 0;
  stack[top++] = 0;
  auto reach = [&](const MbRect& b) {
    double d = b.DistanceTo(p);
    return closed ? d <= r : d < r;
  };
  while (top > 0) {
    const Node& n = nodes_[stack[--top]];
    if (!reach(n.box)) continue;
    if (n.left < 0) {
      for (int q = n.first; q < n.first + n.count; ++q)
        if (reach(boxes_[items_[q]]) && visit(items_[q])) return true;
      continue;
    }
    // the nearer child first: a nearest search lowers r the sooner
    const bool leftFirst = nodes_[n.left].box.DistanceTo(p) <= nodes_[n.right].box.DistanceTo(p);
    stack[top++] = leftFirst ? n.right : n.left;
    stack[top++] = leftFirst ? n.left : n.right;
  }
  return false;
}

template <class Visit>
void BoxTree::Ray(const MbCartPoint& p, Visit visit) const {
  if (nodes_.empty()) return;
  int stack[64];
  int top = 0;
  stack[top++] = 0;
  auto meets = [&](const MbRect& b) { return b.bottom <= p.y && p.y <= b.top && b.right > p.x; };
  while (top > 0) {
    const Node& n = nodes_[stack[--top]];
    if (!meets(n.box)) continue;
    if (n.left < 0) {
      for (int q = n.first; q < n.first + n.count; ++q)
        if (meets(boxes_[items_[q]])) visit(items_[q]);
      continue;
    }
    stack[top++] = n.right;
    stack[top++] = n.left;
  }
}

// Nearness of points to a set of curves (a box tree of the curves). Where
// several curves are equally near, Nearest gives the first in the order of
// a uniform grid of cells (rows of cells upwards, cells of a row left to
// right, curves of a cell by index), the order in which callers have always
// seen them.
class NearIndex {
 public:
  explicit NearIndex(const std::vector<const MbCurve*>& curves);
  // True when some curve comes closer than r to p.
  bool AnyCloser(const MbCartPoint& p, double r) const;
  // AnyCloser for two radii near < far at once: 2 when some curve comes
  // closer than near, else 1 when one comes closer than far, else 0. The
  // curve that told it last (`witness`, -1 for none) is tried first.
  int Closer(const MbCartPoint& p, double near, double far, int& witness) const;
  // The curves of an index whose boxes come within some reach of a point,
  // each beside its box: all a run of queries about that point can find.
  struct Gathered {
    std::vector<MbRect> boxes;
    std::vector<int> ids;
    void Clear() {
      boxes.clear();
      ids.clear();
    }
  };
  // The curves whose box comes within r of p, where they are at most
  // `most`; false (and `set` partial) where there are more.
  bool Gather(const MbCartPoint& p, double r, size_t most, Gathered& set) const;
  // The curves of `from` whose box comes within r of p.
  static void Narrow(const Gathered& from, const MbCartPoint& p, double r, Gathered& to);
  // Closer, looking only at the curves of `among` (every curve whose box
  // comes within far of p among them): the same answer.
  int Closer(const MbCartPoint& p, double near, double far, int& witness, const Gathered& among) const;
  // Distance from p to the nearest curve (1e300 for no curves).
  double Distance(const MbCartPoint& p) const;
  // Indices of all curves closer than r to p, ascending.
  void Within(const MbCartPoint& p, double r, std::vector<int>& out) const;
  // Index of the nearest curve closer than r (its distance in dist), or -1.
  int Nearest(const MbCartPoint& p, double r, double& dist) const;

 private:
  void CellRange(double x0, double y0, double x1, double y1, int& i0, int& j0, int& i1, int& j1) const;
  std::vector<const MbCurve*> curves_;
  MbRect box_;
  double cell_ = 1;
  int nx_ = 1, ny_ = 1;
  std::vector<std::pair<int, int>> firstCell_;  // of each curve's box: column, row
  BoxTree tree_;
};

// Winding numbers of points about a set of closed loops given by their
// curves (a box tree of the curves; the ray runs towards +x).
class RayIndex {
 public:
  explicit RayIndex(const std::vector<const MbCurve*>& curves);
  // Sum over all curves of the signed crossings of the ray from p.
  int Winding(const MbCartPoint& p) const;

 private:
  std::vector<const MbCurve*> curves_;
  BoxTree tree_;
};

// Signed crossings of the ray from p towards +x with one curve.
int CurveWinding(const MbCurve& c, const MbCartPoint& p);

}  // namespace mbarr
