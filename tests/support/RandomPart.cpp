/*
 * Builds random machinable test solids from a seed and places them at a random quarter-turned
 * orientation and shift. Run seeds one generator and makes draws until one passes: each picks a
 * placement, has a new Draw cut features into a block in the block's own frame, moves the result
 * and measures it. Inside a draw, cutters are modelled in the frame of one face (w outward,
 * material below 0), then carried to the block and cut or fused. Two exceptions steer the flow:
 * Split normally costs one feature, Dropped the whole draw. Every choice reads the same stream in
 * turn, so adding, removing or reordering a random call changes what a seed gives from there on.
 */
#include "tests/support/RandomPart.h"

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepAlgoAPI_Fuse.hxx>
#include <BRepBuilderAPI_MakePolygon.hxx>
#include <BRepBuilderAPI_Transform.hxx>
#include <BRepCheck_Analyzer.hxx>
#include <BRepFilletAPI_MakeChamfer.hxx>
#include <BRepFilletAPI_MakeFillet.hxx>
#include <BRepGProp.hxx>
#include <BRepOffsetAPI_ThruSections.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRepPrimAPI_MakeCone.hxx>
#include <BRepPrimAPI_MakeCylinder.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>
#include <gp_Ax2.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

namespace randompart {

// SplitMix64: the state steps by an odd constant, so it passes through all 2^64 values before
// repeating, and the shifts and multiplications scramble a copy. Unsigned wrap-around is part of
// the method.
uint64_t Random::Next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double's significand holds, and divides by 2^53: the result
// can be 0 but never 1.
double Random::Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }

// Values land on a 0.001 grid, so unlike Unit the upper bound can come out: 0.9996 between 0 and 1
// becomes 1.
double Random::Uniform(double lo, double hi) {
  const double v = lo + (hi - lo) * Unit();
  return std::round(v * 1000) / 1000;
}

// Both ends are included: Integer(0, 2) gives 0, 1 or 2. It needs hi >= lo, since hi = lo - 1
// would make the divisor zero.
int Random::Integer(int lo, int hi) {
  return lo + int(Next() % uint64_t(hi - lo + 1));
}

const char* FeatureName(Feature feature) {
  // Indexed by the enumerator's value, so the order here must follow the order of Feature.
  static const char* const names[kFeatureKinds] = {
      "pocket",     "filleted-pocket", "drafted-pocket", "boss",    "step",     "open-slot",
      "closed-slot", "through-hole",   "blind-hole",     "counterbored-hole", "chamfer", "thin-wall",
      "overhang",   "slab-over-cavity", "horizontal-hole", "side-feature"};
  return names[int(feature)];
}

// Features are listed once per successful cut or fuse, so a pocket with two islands counts as one
// pocket and two bosses.
int RandomPart::Count(Feature f) const { return int(std::count(features.begin(), features.end(), f)); }

std::string RandomPart::Describe() const {
  std::ostringstream s;
  s << "seed " << seed << ": ";
  // Without a part the dimensions mean nothing, so only the seed and the reason are given.
  if (!Ok()) return s.str() + "no part: " + error;
  char buf[256];
  std::snprintf(buf, sizeof buf, "%d faces, volume %.1f mm3, block %.1f x %.1f x %.1f%s, draw %d, axes X %g %g %g Z %g %g %g",
                faces, volume, size[0], size[1], size[2], tall ? " (tall)" : "", draws, axisX[0], axisX[1], axisX[2],
                axisZ[0], axisZ[1], axisZ[2]);
  s << buf << "; features:";
  for (int k = 0; k < kFeatureKinds; ++k)
    if (Count(Feature(k)) > 0) s << " " << FeatureName(Feature(k)) << " x" << Count(Feature(k));
  return s.str();
}

namespace {

// A cutter that ended exactly on the face would share a plane with it, a delicate case for
// Booleans; sticking out avoids that.
constexpr double kOut = 1.0;  // how far cutters reach out of the face they start on

// A draw that cannot be made: the next draw of the seed is tried.
struct Dropped : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TopoDS_Shape Made(BRepBuilderAPI_MakeShape& maker, const char* what) {
  // Fillets, chamfers and lofts do reach Build here. The check after it comes before Shape(),
  // which throws by itself when nothing was built.
  if (!maker.IsDone()) maker.Build();  // the Booleans and transforms are built by their constructors
  if (!maker.IsDone() || maker.Shape().IsNull()) throw Dropped(std::string(what) + " not made");
  return maker.Shape();
}

// The map holds each subshape once however many parents share it: a box gives 12 edges, where a
// plain walk through its faces would meet 24.
int CountOf(const TopoDS_Shape& s, TopAbs_ShapeEnum kind) {
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(s, kind, map);
  return map.Extent();
}

// A feature that would cut the part in pieces (or leave an island standing
// on nothing): the part goes on without it.
struct Split : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The one solid of a Boolean's result.
TopoDS_Shape OneSolid(const TopoDS_Shape& result, const char* what) {
  // The shell count matters as well as the solid count: one solid with a closed void inside has
  // two shells, and is refused too.
  if (CountOf(result, TopAbs_SOLID) != 1 || CountOf(result, TopAbs_SHELL) != 1)
    throw Split(std::string(what) + " leaves " + std::to_string(CountOf(result, TopAbs_SOLID)) + " solid(s), " +
                std::to_string(CountOf(result, TopAbs_SHELL)) + " shell(s)");
  // Takes the solid out of the compound a Boolean returns, so later steps work on a bare solid.
  TopExp_Explorer e(result, TopAbs_SOLID);
  return e.Current();
}

// Cuts b from a, or joins them. A failed operation throws Dropped and ends the draw; whether the
// result is still in one piece is left to OneSolid.
TopoDS_Shape Boolean(bool cut, const TopoDS_Shape& a, const TopoDS_Shape& b, const char* what) {
  TopoDS_Shape result;
  if (cut) {
    BRepAlgoAPI_Cut op(a, b);
    if (op.HasErrors()) throw Dropped(std::string(what) + ": Boolean failed");
    result = Made(op, what);
  } else {
    BRepAlgoAPI_Fuse op(a, b);
    if (op.HasErrors()) throw Dropped(std::string(what) + ": Boolean failed");
    result = Made(op, what);
  }
  return result;
}

TopoDS_Shape Box(double u0, double v0, double w0, double u1, double v1, double w1) {
  BRepPrimAPI_MakeBox box(gp_Pnt(u0, v0, w0), gp_Pnt(u1, v1, w1));
  return Made(box, "box");
}

TopoDS_Shape Cylinder(double u, double v, double w0, double w1, double r) {
  BRepPrimAPI_MakeCylinder c(gp_Ax2(gp_Pnt(u, v, w0), gp_Dir(0, 0, 1)), r, w1 - w0);
  return Made(c, "cylinder");
}

// Rounds the edges a test picks by their end points, with one radius.
TopoDS_Shape Round(const TopoDS_Shape& shape, double radius,
                   const std::function<bool(const gp_Pnt&, const gp_Pnt&)>& pick, const char* what) {
  // Radius 0 means sharp edges, so callers can pass it without a test of their own.
  if (radius <= 0) return shape;
  BRepFilletAPI_MakeFillet fillet(shape);
  TopTools_IndexedMapOfShape edges;
  TopExp::MapShapes(shape, TopAbs_EDGE, edges);
  int picked = 0;
  // Indexed maps count from 1.
  for (int i = 1; i <= edges.Extent(); ++i) {
    TopoDS_Vertex a, b;
    TopExp::Vertices(TopoDS::Edge(edges(i)), a, b);
    if (a.IsNull() || b.IsNull()) continue;
    if (pick(BRep_Tool::Pnt(a), BRep_Tool::Pnt(b))) {
      fillet.Add(radius, TopoDS::Edge(edges(i)));
      ++picked;
    }
  }
  // A fillet with no edges cannot be built and would cost the whole draw, so the shape goes back
  // as it came.
  if (picked == 0) return shape;
  return Made(fillet, what);
}

// True for an edge parallel to w. A closed edge, whose ends coincide, would pass as well, so it is
// meant for boxes, which have none.
bool AlongW(const gp_Pnt& p, const gp_Pnt& q) {
  return std::fabs(p.X() - q.X()) < 1e-9 && std::fabs(p.Y() - q.Y()) < 1e-9;
}

// A pocket's cutter in its face's frame (the face at w 0, the material below):
// the floor at w -depth, corners rounded, the floor's edges filleted, the
// walls leaning out by the draft.
TopoDS_Shape PocketCutter(double u0, double v0, double u1, double v1, double depth, double corner, double floor,
                          double draftDegrees) {
  TopoDS_Shape cutter;
  if (draftDegrees > 0) {
    // The loft runs from the floor to kOut above the face, so the growth covers both. Depth 9 at
    // 10 degrees gives 10 * tan(10) = 1.76 mm per side at the loft's top, and 1.59 mm at the face
    // itself.
    const double grow = (depth + kOut) * std::tan(draftDegrees * M_PI / 180);
    // Solid and ruled: the walls between the two rectangles are flat.
    BRepOffsetAPI_ThruSections loft(true, true);
    for (const auto& [w, g] : {std::pair<double, double>{-depth, 0.0}, {kOut, grow}}) {
      BRepBuilderAPI_MakePolygon poly(gp_Pnt(u0 - g, v0 - g, w), gp_Pnt(u1 + g, v0 - g, w),
                                      gp_Pnt(u1 + g, v1 + g, w), gp_Pnt(u0 - g, v1 + g, w), true);
      loft.AddWire(poly.Wire());
    }
    cutter = Made(loft, "drafted pocket");
    // The corner edges lean here, so AlongW would miss them; they are the ones whose ends differ
    // in height.
    cutter = Round(cutter, corner, [](const gp_Pnt& p, const gp_Pnt& q) { return std::fabs(p.Z() - q.Z()) > 1e-6; },
                   "drafted pocket corners");
  } else {
    cutter = Round(Box(u0, v0, -depth, u1, v1, kOut), corner, AlongW, "pocket corners");
  }
  // The floor comes after the corners, so that its fillet also follows the arcs they put into the
  // floor's outline. An edge belongs to the floor when both its ends lie at -depth.
  return Round(cutter, floor, [depth](const gp_Pnt& p, const gp_Pnt& q) {
    return std::fabs(p.Z() + depth) < 1e-6 && std::fabs(q.Z() + depth) < 1e-6;
  }, "pocket floor fillets");
}

// A hole's cutter along -w from the face: flat or drill-pointed bottom, a
// counterbore when cbRadius is above the radius.
TopoDS_Shape HoleCutter(double u, double v, double r, double depth, bool pointed, double cbRadius, double cbDepth) {
  TopoDS_Shape hole = Cylinder(u, v, -depth, kOut, r);
  if (pointed) {
    // The cone is 0.6 r high, a point of about 118 degrees, and goes below the given depth: radius
    // 5 adds 3 mm.
    BRepPrimAPI_MakeCone tip(gp_Ax2(gp_Pnt(u, v, -depth), gp_Dir(0, 0, -1)), r, 0, r * 0.6);
    hole = OneSolid(Boolean(false, hole, Made(tip, "drill point"), "drill point"), "drill point");
  }
  if (cbRadius > r)
    hole = OneSolid(Boolean(false, hole, Cylinder(u, v, -cbDepth, kOut, cbRadius), "counterbore"), "counterbore");
  return hole;
}

// The axes become the matrix's columns, so a local point (a, b, c) goes to a u + b v + c w + o.
gp_Trsf Matrix(const gp_XYZ& u, const gp_XYZ& v, const gp_XYZ& w, const gp_XYZ& o) {
  gp_Trsf t;
  t.SetValues(u.X(), v.X(), w.X(), o.X(), u.Y(), v.Y(), w.Y(), o.Y(), u.Z(), v.Z(), w.Z(), o.Z());
  return t;
}

TopoDS_Shape Moved(const TopoDS_Shape& s, const gp_Trsf& t) {
  // The last argument copies the geometry, so the coordinates themselves are changed instead of a
  // location being attached to the shape.
  BRepBuilderAPI_Transform move(s, t, true);
  return Made(move, "transform");
}

// A face of the block as a frame: u and v along it, w its outer normal, the
// face's corner at u v w 0; extents U, V and the block's depth D under it.
struct Face {
  int side = 0;  // 0 top, 1 +X, 2 -X, 3 +Y, 4 -Y
  gp_Trsf toBlock;
  double U = 0, V = 0, D = 0;
};

// Every frame is right-handed, so cutters are turned and never mirrored, and on the four sides v
// runs up the block. With L = 100 on side 1, the local point (10, 20, -5) lands at (95, 10, 20): 5
// mm under the +X face.
Face FaceOf(int side, double L, double W, double H) {
  Face f;
  f.side = side;
  switch (side) {
    case 0: f.toBlock = Matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, H}); f.U = L; f.V = W; f.D = H; break;
    case 1: f.toBlock = Matrix({0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {L, 0, 0}); f.U = W; f.V = H; f.D = L; break;
    case 2: f.toBlock = Matrix({0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, W, 0}); f.U = W; f.V = H; f.D = L; break;
    case 3: f.toBlock = Matrix({-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {L, W, 0}); f.U = L; f.V = H; f.D = W; break;
    default: f.toBlock = Matrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}); f.U = L; f.V = H; f.D = W; break;
  }
  return f;
}

// One draw of a part in the block's own frame (the block from 0 to L, W, H).
class Draw {
 public:
  // Holds the caller's generator by reference, so the next draw goes on where this one stopped.
  Draw(Random& random, int leastFaces, int mostFaces) : r_(random), least_(leastFaces), most_(mostFaces) {}

  // Fills in shape, faces, size and features only after every check has passed; a draw that fails
  // throws before touching the part.
  void Make(RandomPart& part) {
    tall_ = r_.Chance(0.3);
    if (tall_) {
      L_ = r_.Uniform(60, 160);
      W_ = r_.Uniform(50, 120);
      H_ = r_.Uniform(std::max(L_, W_) * 0.7, 170);
    } else {
      L_ = r_.Uniform(80, 260);
      W_ = r_.Uniform(60, 200);
      H_ = r_.Uniform(18, 70);
    }
    // Three depths shared by the features of this draw, so that separate floors often lie at the
    // same height.
    for (double& level : levels_) level = r_.Uniform(0.12, 0.6) * H_;
    solid_ = Box(0, 0, 0, L_, W_, H_);
    // A face count the block has room for: about one face for each 70 mm2
    // of its machined faces (the top, and the sides of tall parts).
    const double room = L_ * W_ + (tall_ ? (L_ + W_) * H_ : 0);
    // A 100 x 100 block that is not tall has room 10000 / 70 = 142 faces. The inner max keeps the
    // upper bound at least 10 above the lower one, however small the block.
    target_ = r_.Integer(least_, std::max(least_ + 10, std::min(most_ - 10, int(room / 70))));
    if (r_.Chance(0.6)) Chamfers();
    // Tries are capped because a feature may find no place or be refused, leaving the face count
    // as it was.
    for (int n = 0; n < 80 && faces_ < target_; ++n) {
      // Copying a shape copies a handle, and the operations build new shapes, so this stays the
      // part as it was.
      const TopoDS_Shape before = solid_;
      const size_t made = made_.size();
      Feature1();
      faces_ = CountOf(solid_, TopAbs_FACE);
      if (faces_ > most_) {  // one feature too many: the part without it
        solid_ = before;
        // One call may add several entries, such as a pocket with its islands, so the list is cut
        // back to its old length.
        made_.resize(made);
        faces_ = CountOf(solid_, TopAbs_FACE);
        break;
      }
    }
    // Reached by running out of tries as well as by stepping back from one feature too many.
    if (faces_ < least_) throw Dropped("only " + std::to_string(faces_) + " faces");
    BRepCheck_Analyzer check(solid_);
    if (!check.IsValid()) throw Dropped("the solid is not valid");
    part.shape = solid_;
    part.faces = faces_;
    part.size[0] = L_;
    part.size[1] = W_;
    part.size[2] = H_;
    part.tall = tall_;
    part.features = made_;
  }

 private:
  // Cuts (or fuses) a tool made in a face's frame; false when the part
  // would fall in pieces and goes on without it.
  bool Apply(const Face& f, const TopoDS_Shape& tool, bool cut, Feature kind) {
    try {
      // solid_ changes only when the whole chain succeeds. Split is caught here and the place on
      // the face stays marked; Dropped passes through and ends the draw.
      solid_ = OneSolid(Boolean(cut, solid_, Moved(tool, f.toBlock), FeatureName(kind)), FeatureName(kind));
    } catch (const Split&) {
      return false;
    }
    made_.push_back(kind);
    return true;
  }

  double Depth(double most) {
    // Mostly a shared level, otherwise any depth, then capped: with H 50 and a cap of 30, a drawn
    // 35 becomes 30. A capped level no longer matches the others.
    const double d = r_.Chance(0.6) ? levels_[r_.Integer(0, 2)] : r_.Uniform(2, 0.8 * H_);
    return std::min(d, most);
  }

  // Runs on the bare block, before any feature, so it chooses among 12 edges. It does not go
  // through Apply: a Split here ends the draw.
  void Chamfers() {
    TopTools_IndexedMapOfShape edges;
    TopExp::MapShapes(solid_, TopAbs_EDGE, edges);
    const bool round = r_.Chance(0.3);
    // At most a quarter of the height, so edges treated at the top and the bottom of a side still
    // leave half of it between them.
    const double size = r_.Uniform(1, std::min(6.0, H_ / 4));
    std::vector<int> picked;
    for (int i = 1; i <= edges.Extent(); ++i)
      if (r_.Chance(0.3)) picked.push_back(i);
    // Makes sure that at least one edge is worked.
    if (picked.empty()) picked.push_back(r_.Integer(1, edges.Extent()));
    if (round) {
      BRepFilletAPI_MakeFillet fillet(solid_);
      for (int i : picked) fillet.Add(size, TopoDS::Edge(edges(i)));
      solid_ = OneSolid(Made(fillet, "rounded edges"), "rounded edges");
    } else {
      BRepFilletAPI_MakeChamfer chamfer(solid_);
      for (int i : picked) chamfer.Add(size, TopoDS::Edge(edges(i)));
      solid_ = OneSolid(Made(chamfer, "chamfer"), "chamfer");
    }
    made_.push_back(Feature::Chamfer);
  }

  void Mark(int side, double u0, double v0, double u1, double v1) { used_[side].push_back({u0, v0, u1, v1}); }

  // A place on a face for a du x dv rectangle, margin from the face's edges
  // and clear of the features already there (now and then across one on
  // purpose); false when none turns up.
  bool Spot(const Face& f, double du, double dv, double margin, double& u0, double& v0) {
    // Too large for the face even when empty. Past this test the ranges below cannot be reversed.
    if (du + 2 * margin > f.U || dv + 2 * margin > f.V) return false;
    // When set, the first place tried is taken, whatever it overlaps.
    const bool across = r_.Chance(0.15);
    for (int t = 0; t < 8; ++t) {
      u0 = r_.Uniform(margin, f.U - margin - du);
      v0 = r_.Uniform(margin, f.V - margin - dv);
      bool free = true;
      // Two areas clash when they come within 2 mm in both u and v: beside one that ends at u 20,
      // the next must start at 22 or later. Only places on the same face are compared, not cuts
      // reaching in from another.
      for (const Area& a : used_[f.side])
        free = free && !(u0 < a.u1 + 2 && a.u0 < u0 + du + 2 && v0 < a.v1 + 2 && a.v0 < v0 + dv + 2);
      if (free || across) {
        // Marked before the cut is tried, so the place stays taken even if the cut is refused.
        Mark(f.side, u0, v0, u0 + du, v0 + dv);
        return true;
      }
    }
    return false;
  }

  // A rectangle of a face: size between least and the share of the face, at
  // least margin from its edges.
  bool Rectangle(const Face& f, double least, double share, double margin, double& u0, double& v0, double& u1,
                 double& v1) {
    // The outer max keeps the range valid on small faces: 0.4 of a 20 mm side is 8, under a least
    // of 12, so the size is just 12.
    const double du = r_.Uniform(least, std::max(least, share * f.U)), dv = r_.Uniform(least, std::max(least, share * f.V));
    if (!Spot(f, du, dv, margin, u0, v0)) return false;
    u1 = u0 + du;
    v1 = v0 + dv;
    return true;
  }

  void Pocket(const Face& f, Feature kind, double mostDepth) {
    double u0, v0, u1, v1;
    const double draft = kind == Feature::DraftedPocket ? r_.Uniform(2, 15) : 0;
    const double depth = Depth(mostDepth);
    // The same growth as in PocketCutter; the two must agree, since it widens the margin so that
    // the leaning walls still open 3 mm or more from the face's edges.
    const double grow = (depth + kOut) * std::tan(draft * M_PI / 180);
    if (!Rectangle(f, 12, 0.4, 3 + grow, u0, v0, u1, v1)) return;
    const double halfSide = std::min(u1 - u0, v1 - v0) / 2;
    // The shorter side is at least 12, so the upper bound is at least 5. Staying 1 mm under half
    // the side keeps a flat between two corners.
    double corner = r_.Chance(0.2) ? 0 : r_.Uniform(2, std::min(halfSide - 1, 15.0));
    double floor = 0;
    if (kind == Feature::FilletedPocket || (kind == Feature::DraftedPocket && r_.Chance(0.5))) {
      // The floor fillet must fit the depth and stay under the corner radius; beside sharp corners
      // it is at most 1 mm. Depth 10 with corner 4 allows 0.5 to 3.5.
      floor = r_.Uniform(0.5, std::min({6.0, depth - 0.5, std::max(corner - 0.5, 1.0)}));
      if (corner > 0 && corner < floor + 0.5) corner = floor + 0.5;
    }
    if (!Apply(f, PocketCutter(u0, v0, u1, v1, depth, corner, floor, draft), true, kind)) return;
    // Islands on its floor, clear of its walls and fillets.
    if (f.side == 0 && r_.Chance(0.55)) {
      const int count = r_.Integer(1, 2);
      for (int i = 0; i < count; ++i) {
        // Measured from the floor's outline, which is the narrowest part of a drafted pocket.
        const double clear = floor + r_.Uniform(2, 8);
        const double bu0 = u0 + clear, bv0 = v0 + clear, bu1 = u1 - clear, bv1 = v1 - clear;
        // With a 20 mm wide floor and a clearance of 9 only 2 mm would be left, so no more islands
        // are tried.
        if (bu1 - bu0 < 4 || bv1 - bv0 < 4) break;
        const double su = r_.Uniform(3, std::max(3.0, 0.6 * (bu1 - bu0))), sv = r_.Uniform(3, std::max(3.0, 0.6 * (bv1 - bv0)));
        // The centre stays half the island's size inside the free area. Two islands are not kept
        // apart; where they overlap, the fuse merges them.
        const double cu = r_.Uniform(bu0 + su / 2, std::max(bu0 + su / 2, bu1 - su / 2));
        const double cv = r_.Uniform(bv0 + sv / 2, std::max(bv0 + sv / 2, bv1 - sv / 2));
        // Either level with the block's top or 1 mm to the full depth above the floor.
        const double top = r_.Chance(0.4) ? 0 : -depth + r_.Uniform(1, depth);
        // Starts under the floor so that the fuse has a volume to overlap and not just a touching
        // face.
        const double bottom = -depth - 0.5;
        TopoDS_Shape boss;
        const int shape = r_.Integer(0, 2);
        if (shape == 0) {
          const double radius = std::min(su, sv) / 2;
          boss = Cylinder(cu, cv, bottom, top, radius);
        } else if (shape == 1) {
          boss = Round(Box(cu - su / 2, cv - sv / 2, bottom, cu + su / 2, cv + sv / 2, top),
                       r_.Chance(0.5) ? std::min(su, sv) / 4 : 0, AlongW, "island corners");
        } else {
          const double radius = std::min(su, sv) / 2;
          BRepPrimAPI_MakeCone cone(gp_Ax2(gp_Pnt(cu, cv, bottom), gp_Dir(0, 0, 1)), radius,
                                    radius * r_.Uniform(0.5, 0.9), top - bottom);
          boss = Made(cone, "drafted island");
        }
        // The result is not needed: a refused island leaves the pocket as it is.
        Apply(f, boss, false, Feature::Boss);
      }
    }
  }

  void Hole(const Face& f, Feature kind, double most) {
    const double r = r_.Uniform(1.5, std::min(12.0, std::min(f.U, f.V) / 6));
    // A blind hole is never through and a through hole always is; a counterbored one is either,
    // half the time.
    const bool through = kind == Feature::ThroughHole || (kind != Feature::BlindHole && r_.Chance(0.5));
    // A through hole passes the far face by kOut and ignores the given limit, which holds for
    // blind depths only.
    const double depth = through ? f.D + kOut : std::min(r_.Uniform(3, most), f.D - 3);
    const bool pointed = !through && r_.Chance(0.5);
    double cb = 0, cbDepth = 0;
    if (kind == Feature::CounterboredHole) {
      cb = r + r_.Uniform(1.5, 6);
      // The counterbore ends at least 1 mm above the bore's bottom, so a step remains between the
      // two.
      cbDepth = std::min(r_.Uniform(2, 12), depth - 1);
    }
    // The place is a square around the widest circle: bore 4 with counterbore 7 asks for 14 x 14,
    // its centre 7 in from the corner.
    const double outer = std::max(r, cb);
    double u0, v0;
    if (!Spot(f, 2 * outer, 2 * outer, 3, u0, v0)) return;
    Apply(f, HoleCutter(u0 + outer, v0 + outer, r, depth, pointed, cb, cbDepth), true, kind);
  }

  void Feature1() {
    const Face top = FaceOf(0, L_, W_, H_);
    // Drawn whether or not the chosen feature uses it.
    const Face side = FaceOf(r_.Integer(1, 4), L_, W_, H_);
    static const std::vector<std::pair<Feature, double>> weights = {
        {Feature::Pocket, 3},         {Feature::FilletedPocket, 2},   {Feature::DraftedPocket, 2},
        {Feature::Step, 1.5},         {Feature::OpenSlot, 1},          {Feature::ClosedSlot, 1},
        {Feature::ThroughHole, 2},    {Feature::BlindHole, 1.5},       {Feature::CounterboredHole, 1.5},
        {Feature::ThinWall, 1},       {Feature::Overhang, 0.8},        {Feature::SlabOverCavity, 0.8},
        {Feature::HorizontalHole, 1}, {Feature::SideFeature, 2.5}};
    double total = 0;
    // Leaves out side features on blocks that are not tall, so the weights add up to 19.1, or 21.6
    // with them. The walk below must skip the same entry.
    for (const auto& [kind, w] : weights) total += kind == Feature::SideFeature && !tall_ ? 0 : w;
    double pick = r_.Unit() * total;
    // Stands if rounding carries the pick past the last weight.
    Feature kind = Feature::Pocket;
    for (const auto& [k, w] : weights) {
      if (k == Feature::SideFeature && !tall_) continue;
      // With a pick of 8, the first three weights take off 3, 2 and 2; the 1 left is under 1.5, so
      // a step is made.
      if (pick < w) { kind = k; break; }
      pick -= w;
    }
    // Keeps at least 3 mm of block under a floor cut from the top.
    const double floorMost = H_ - 3;
    switch (kind) {
      case Feature::Pocket:
      case Feature::FilletedPocket:
      case Feature::DraftedPocket:
        Pocket(top, kind, floorMost);
        break;
      case Feature::Step: {
        // Down one of the four edges of the top, along all of it or from a corner.
        const int edge = r_.Integer(0, 3);
        // Edges 0 and 1 lie at u 0 and u L, edges 2 and 3 at v 0 and v W; the even ones are at the
        // low end.
        const bool alongV = edge < 2;  // the step's edge runs along v
        const double d = Depth(floorMost), s = r_.Uniform(8, 0.3 * (alongV ? L_ : W_));
        const double length = alongV ? W_ : L_;
        double a0 = -kOut, a1 = length + kOut;
        if (r_.Chance(0.35)) {
          const double t = r_.Uniform(8, 0.5 * length);
          // Of a 100 mm edge with t 30, the step covers either the first 30 mm or the last 30 mm.
          if (r_.Chance(0.5)) a1 = t; else a0 = length - t;
        }
        const double across = alongV ? L_ : W_;
        const double b0 = edge % 2 == 0 ? -kOut : across - s, b1 = edge % 2 == 0 ? s : across + kOut;
        // Steps are marked without a search, so they may run across earlier features; later ones
        // then keep clear of them.
        if (alongV) Mark(0, b0, a0, b1, a1); else Mark(0, a0, b0, a1, b1);
        Apply(top, alongV ? Box(b0, a0, -d, b1, a1, kOut) : Box(a0, b0, -d, a1, b1, kOut), true, kind);
        break;
      }
      case Feature::OpenSlot: {
        const double w = r_.Uniform(6, 24), d = Depth(0.6 * H_);
        const bool alongU = r_.Chance(0.5);
        const double across = alongU ? W_ : L_;
        if (w + 6 > across) break;
        // Leaves at least 3 mm of wall on either side of the slot.
        const double c = r_.Uniform(3 + w / 2, across - 3 - w / 2);
        if (alongU) Mark(0, 0, c - w / 2, L_, c + w / 2); else Mark(0, c - w / 2, 0, c + w / 2, W_);
        Apply(top, alongU ? Box(-kOut, c - w / 2, -d, L_ + kOut, c + w / 2, kOut)
                          : Box(c - w / 2, -kOut, -d, c + w / 2, W_ + kOut, kOut), true, kind);
        break;
      }
      case Feature::ClosedSlot: {
        const bool alongU = r_.Chance(0.5);
        const double along = alongU ? L_ : W_, across = alongU ? W_ : L_;
        const double w = r_.Uniform(6, 24), d = Depth(floorMost);
        const double len = r_.Uniform(w, 0.6 * along);
        double su, sv;
        // len runs between the centres of the round ends, so the whole slot is w longer: w 10 and
        // len 30 need 40 x 10.
        if (!Spot(top, alongU ? len + w : w, alongU ? w : len + w, 3, su, sv)) break;
        const double a0 = (alongU ? su : sv) + w / 2, c = (alongU ? sv : su) + w / 2;
        // Works along and across the slot and swaps the two for a slot along v.
        const auto at = [alongU](double a, double b) { return alongU ? gp_Pnt(a, b, 0) : gp_Pnt(b, a, 0); };
        const gp_Pnt p0 = at(a0, c - w / 2), p1 = at(a0 + len, c + w / 2), e0 = at(a0, c), e1 = at(a0 + len, c);
        TopoDS_Shape slot = Box(std::min(p0.X(), p1.X()), std::min(p0.Y(), p1.Y()), -d, std::max(p0.X(), p1.X()),
                                std::max(p0.Y(), p1.Y()), kOut);
        // A full cylinder at each end of the box: half of it lies inside and is absorbed by the
        // fuse, the other half rounds the end.
        for (const gp_Pnt& e : {e0, e1})
          slot = OneSolid(Boolean(false, slot, Cylinder(e.X(), e.Y(), -d, kOut, w / 2), "slot end"), "slot end");
        Apply(top, slot, true, kind);
        break;
      }
      case Feature::ThroughHole:
      case Feature::BlindHole:
      case Feature::CounterboredHole:
        Hole(top, kind, floorMost);
        break;
      case Feature::ThinWall: {
        const double t = r_.Uniform(1, 3), d = Depth(floorMost);
        if (r_.Chance(0.5)) {  // two pockets side by side
          const double w1 = r_.Uniform(12, 0.3 * L_), w2 = r_.Uniform(12, 0.3 * L_), h = r_.Uniform(12, 0.6 * W_);
          double u0, v0;
          // The 4 mm extra in v, 2 on each side, is room for the second pocket's start to shift by
          // up to 2 mm either way.
          if (!Spot(top, w1 + w2 + t, h + 4, 3, u0, v0)) break;
          v0 += 2;
          const double corner = r_.Chance(0.5) ? 0 : r_.Uniform(1, 5);
          Apply(top, PocketCutter(u0, v0, u0 + w1, v0 + h, d, corner, 0, 0), true, kind);
          // Its depth is drawn anew, so the wall can stand higher on one side than on the other.
          Apply(top, PocketCutter(u0 + w1 + t, v0 + r_.Uniform(-2, 2), u0 + w1 + t + w2, v0 + h, Depth(floorMost),
                                  corner, 0, 0), true, kind);
        } else {  // a pocket beside a side
          const double w = r_.Uniform(12, 0.4 * L_), h = r_.Uniform(12, 0.5 * W_);
          if (w + t + 3 > L_ || h + 6 > W_) break;
          const double v0 = r_.Uniform(3, W_ - 3 - h);
          Mark(0, t, v0, t + w, v0 + h);
          // The pocket starts at u = t, so the wall left is the strip between it and the block's
          // -X side.
          Apply(top, PocketCutter(t, v0, t + w, v0 + h, d, r_.Chance(0.5) ? 0 : r_.Uniform(1, 5), 0, 0), true, kind);
        }
        break;
      }
      case Feature::Overhang:
      case Feature::SlabOverCavity: {
        const double roof = r_.Uniform(3, std::max(3.0, 0.35 * H_));
        // v runs up the side, so what remains above the cut is a roof of this thickness.
        const double v1 = side.V - roof;
        // Starting below 0 opens the cut through the block's bottom; otherwise at least 2 mm stays
        // under it.
        const double v0 = r_.Chance(0.3) ? -kOut : r_.Uniform(2, std::max(2.0, v1 - 5));
        if (v1 - v0 < 4) break;
        // For a block 100 deep behind the face, an overhang goes in 25 at most and a cavity 45.
        const double depth = r_.Uniform(4, std::max(4.0, std::min(kind == Feature::Overhang ? 25.0 : 60.0, 0.45 * side.D)));
        double u0 = -kOut, u1 = side.U + kOut;
        if (kind == Feature::SlabOverCavity) {
          const double du = r_.Uniform(12, std::max(12.0, 0.6 * side.U));
          double vSpot;
          // Asks only for a place along u, with a token height of 1; the v it returns is dropped
          // and the real rectangle is marked below.
          if (!Spot(side, du, 1, 3, u0, vSpot)) break;
          u1 = u0 + du;
        }
        Mark(side.side, u0, v0, u1, v1);
        TopoDS_Shape cut = Box(u0, v0, -depth, u1, v1, kOut);
        if (kind == Feature::SlabOverCavity && r_.Chance(0.5))
          cut = Round(cut, r_.Uniform(1, std::min(5.0, std::min(u1 - u0, v1 - v0) / 3)), AlongW, "cavity corners");
        Apply(side, cut, true, kind);
        break;
      }
      case Feature::HorizontalHole: {
        const size_t before = made_.size();
        Hole(side, r_.Chance(0.3) ? Feature::CounterboredHole : Feature::ThroughHole, 0.5 * side.D);
        // Hole records the kind it was given, so its entry is renamed. An unchanged list means
        // that no hole was made.
        if (made_.size() > before) made_[before] = Feature::HorizontalHole;
        break;
      }
      case Feature::SideFeature: {
        const double mostDepth = std::min(0.35 * side.D, 40.0);
        const int what = r_.Integer(0, 3);
        const size_t before = made_.size();
        if (what <= 1) {
          Pocket(side, what == 0 ? Feature::Pocket : Feature::FilletedPocket, mostDepth);
        } else if (what == 2) {
          Hole(side, r_.Chance(0.5) ? Feature::BlindHole : Feature::CounterboredHole, mostDepth);
        } else {
          // The remaining case is a slot along the full width of the side, open at both ends.
          const double w = r_.Uniform(6, 20), d = r_.Uniform(2, mostDepth);
          if (w + 6 > side.V) break;
          const double c = r_.Uniform(3 + w / 2, side.V - 3 - w / 2);
          Apply(side, Box(-kOut, c - w / 2, -d, side.U + kOut, c + w / 2, kOut), true, kind);
        }
        // Pocket and Hole add one entry at most on a side, so renaming the first covers all that
        // was made.
        if (made_.size() > before) made_[before] = Feature::SideFeature;
        break;
      }
      // Boss and Chamfer have no weight and are never picked; they come from the islands and from
      // Chamfers.
      default:
        break;
    }
  }

  Random& r_;
  int least_, most_;
  bool tall_ = false;
  double L_ = 0, W_ = 0, H_ = 0;
  double levels_[3] = {0, 0, 0};
  // Six is the bare block; edges worked by Chamfers are counted only after the first feature.
  int target_ = 0, faces_ = 6;
  struct Area {
    double u0, v0, u1, v1;
  };
  // Indexed by Face::side, in that face's own u and v.
  std::vector<Area> used_[5];  // the features' places on each face
  TopoDS_Shape solid_;
  std::vector<Feature> made_;
};

}  // namespace

bool RandomPartMaker::Run() {
  part_ = RandomPart();
  part_.seed = seed_;
  // Seeded once, outside the loop: seeding in each round would repeat the draw that has just
  // failed.
  Random random(seed_);
  for (int draw = 1; draw <= maxDraws_; ++draw) {
    part_.draws = draw;
    try {
      // The placement first: a quarter-turned block moved anywhere.
      static const double axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
      const double* z = axes[random.Integer(0, 5)];
      std::vector<const double*> across;
      // The entries are 0 or 1 in size, so the exact comparison holds. Four axes are square to z,
      // which makes 6 * 4 = 24 orientations.
      for (const auto& a : axes)
        if (a[0] * z[0] + a[1] * z[1] + a[2] * z[2] == 0) across.push_back(a);
      const double* x = across[random.Integer(0, 3)];
      // Z x X completes a right-handed frame, so the part is turned and not mirrored.
      const gp_XYZ X(x[0], x[1], x[2]), Z(z[0], z[1], z[2]), Y = Z.Crossed(X);
      const gp_XYZ shift(random.Uniform(-400, 400), random.Uniform(-400, 400), random.Uniform(-400, 400));
      Draw d(random, leastFaces_, mostFaces_);
      d.Make(part_);
      part_.shape = Moved(part_.shape, Matrix(X, Y, Z, shift));
      // Checked again because the transform has rebuilt the geometry.
      BRepCheck_Analyzer check(part_.shape);
      if (!check.IsValid()) throw Dropped("the placed solid is not valid");
      for (int i = 0; i < 3; ++i) {
        part_.axisX[i] = x[i];
        part_.axisZ[i] = z[i];
        part_.shift[i] = shift.Coord(i + 1);
      }
      GProp_GProps props;
      BRepGProp::VolumeProperties(part_.shape, props);
      // With the default density of 1 the mass is the volume.
      part_.volume = props.Mass();
      // Written as a negation so that NaN is refused too, along with zero and negative volumes.
      if (!(part_.volume > 0)) throw Dropped("no volume");
      part_.error.clear();
      return true;
    } catch (const std::runtime_error& e) {  // Dropped, or a cutter of its own in pieces
      part_.dropped.push_back(e.what());
    } catch (const Standard_Failure& e) {
      part_.dropped.push_back(std::string("OCCT: ") + (e.GetMessageString() ? e.GetMessageString() : "failure"));
    }
    // Reached only after a failure. Make may already have stored a shape that failed later, and it
    // must not be left in the result.
    part_.shape.Nullify();
  }
  // The question mark appears only when no draw was allowed at all.
  part_.error = "no valid part in " + std::to_string(maxDraws_) + " draws (last: " +
                (part_.dropped.empty() ? std::string("?") : part_.dropped.back()) + ")";
  return false;
}

}  // namespace randompart
