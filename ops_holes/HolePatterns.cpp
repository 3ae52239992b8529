/*
 * Finds rings and rows of equally spaced features by testing pairs or triples of them and
 * collecting those that share a circle or a line. Both searches copy the features into a table of
 * entries and work on indices into it. Candidate groups are sorted by size and made exclusive,
 * then each member gets a key (angle or distance), the keys are sorted, and Runs cuts them into
 * stretches of constant step. Each stretch that is long enough becomes a CHolePattern holding the
 * features' source links. The triple loops grow with the cube of the feature count.
 */
#include "ops_holes/HolePatterns.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Globals.h"
#include "core/PlaneGeometry.h"
#include "postproc/Parameters.h"

namespace {

constexpr double kTwoPi = 2.0 * M_PI;

// key is scratch space filled while a group is processed: an angle for circles, a distance for
// lines. One key per entry is enough because the groups no longer share members by then.
struct Entry {
  void* link = nullptr;
  double x = 0, y = 0, axisAngle = 0, z = 0, height = 0, key = 0;
};

// A candidate circle or line whose members agree in z and height. The centre and r2 serve circles
// only, and r2 stays squared until the pattern is written.
struct Group {
  std::vector<int> members;  // entry indices, in the order added
  double z = 0, height = 0;
  double cx = 0, cy = 0, r2 = 0;  // circle
  bool hasCentre = true;
};

// Consecutive members, by sorted key, whose keys differ by the same step.
struct Run {
  std::vector<int> members;
  double step = 0;
};

// The comparison is strict, and the default bound is read from g_Tolerance at each call, so a
// changed tolerance takes effect at once.
bool Eq(double a, double b, double bound = g_Tolerance) { return std::fabs(a - b) < bound; }

// Null records are skipped, so an index into the table can differ from the feature's position in
// the list.
std::vector<Entry> Table(CNodeList& features) {
  std::vector<Entry> table;
  for (CNode* n = features.Head(); n; n = n->next) {
    const FEATURE_GEOMETRY* f = n->As<FEATURE_GEOMETRY>();
    if (!f) continue;
    Entry e;
    e.link = f->source;
    e.x = f->words[FW_FX];
    e.y = f->words[FW_FY];
    e.z = f->words[FW_FZ];
    e.height = f->words[FW_FH];
    // Half of the second word is added to the first: 1.0 and 0.4 give an axis angle of 1.2.
    e.axisAngle = f->words[FW_FA] + f->words[FW_FB] / 2.0;
    table.push_back(e);
  }
  return table;
}

// Twice the signed area of the triangle: (0,0), (2,0), (0,3) give 6. Collinear and Circle compare
// it with 1e-6, so they bound an area, not a distance from the line.
double Determinant(const Entry& a, const Entry& b, const Entry& c) {
  return a.x * b.y + b.x * c.y + a.y * c.x - a.y * b.x - b.y * c.x - a.x * c.y;
}
bool Collinear(const Entry& a, const Entry& b, const Entry& c) { return std::fabs(Determinant(a, b, c)) < 1e-6; }

// Circumcentre and squared radius; r2 0 for collinear points.
void Circle(const Entry& a, const Entry& b, const Entry& c, double& cx, double& cy, double& r2) {
  cx = cy = r2 = 0;
  const double d = Determinant(a, b, c);
  if (std::fabs(d) < 1e-6) return;
  const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
  const double den = 2.0 * d;
  cx = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / den;
  cy = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / den;
  r2 = SquaredDistance2D(cx, cy, a.x, a.y);
}

bool TwoChordsEqual(const Entry& a, const Entry& b, const Entry& c) {
  // Squared lengths are compared, so the tolerance applies to squares. Evenly spaced neighbours
  // pass and uneven ones do not: positions 0, 10, 20 give 100, 400, 100, while 0, 10, 30 give 100,
  // 900, 400.
  const double ab = SquaredDistance2D(a.x, a.y, b.x, b.y), ac = SquaredDistance2D(a.x, a.y, c.x, c.y),
               bc = SquaredDistance2D(b.x, b.y, c.x, c.y);
  return Eq(ab, ac) || Eq(ab, bc) || Eq(ac, bc);
}

void AddMember(Group& g, int entry) {
  if (std::find(g.members.begin(), g.members.end(), entry) == g.members.end()) g.members.push_back(entry);
}

// The crossing of the axis lines of two entries; false for parallel lines.
bool AxisCrossing(const Entry& a, const Entry& b, double& x, double& y) {
  const double ax = std::cos(a.axisAngle), ay = std::sin(a.axisAngle);
  const double bx = std::cos(b.axisAngle), by = std::sin(b.axisAngle);
  // With unit direction vectors this is the sine of the angle between the axes, near 0 when they
  // are parallel or opposite, and t below is a signed distance along a's axis. For a at (0,0) with
  // angle 0 and b at (5,-5) with angle pi/2, den is 1 and t is 5, so the lines cross at (5,0).
  const double den = ax * by - ay * bx;
  if (std::fabs(den) < 1e-9) return false;
  const double t = ((b.x - a.x) * by - (b.y - a.y) * bx) / den;
  x = a.x + ax * t;
  y = a.y + ay * t;
  return true;
}

// Largest groups first, then each entry in the first group that holds it.
void OrderAndMakeExclusive(std::vector<Group>& groups, size_t entries) {
  // The order uses the sizes before shared entries are removed. A later group may shrink or become
  // empty, so the callers check the size again.
  for (size_t p = 0; p < groups.size(); ++p)
    for (size_t q = p + 1; q < groups.size(); ++q)
      if (groups[q].members.size() > groups[p].members.size()) std::swap(groups[p], groups[q]);
  std::vector<bool> taken(entries, false);
  for (Group& g : groups) {
    std::vector<int> kept;
    for (int m : g.members)
      if (!taken[static_cast<size_t>(m)]) kept.push_back(m);
    g.members = kept;
    for (int m : kept) taken[static_cast<size_t>(m)] = true;
  }
}

void SortByKey(std::vector<int>& members, const std::vector<Entry>& table) {
  for (size_t i = 0; i + 1 < members.size(); ++i)
    for (size_t j = i + 1; j < members.size(); ++j)
      if (table[static_cast<size_t>(members[j])].key < table[static_cast<size_t>(members[i])].key)
        std::swap(members[i], members[j]);
}

// Expects members sorted by key. Each run takes its step from its first two members and grows
// while the next gap matches within bound: keys 0, 10, 20, 50, 60 give {0, 10, 20} and {50, 60},
// both with step 10.
std::vector<Run> Runs(const std::vector<int>& members, const std::vector<Entry>& table, double bound) {
  std::vector<Run> runs;
  if (members.empty()) return runs;
  auto key = [&](size_t i) { return table[static_cast<size_t>(members[i])].key; };
  Run run;
  run.members.push_back(members[0]);
  size_t i = 1;
  double prev = key(0);
  if (members.size() > 1) {
    run.members.push_back(members[1]);
    run.step = key(1) - key(0);
    prev = key(1);
    i = 2;
  }
  while (i < members.size()) {
    const double k = key(i);
    if (std::fabs(k - prev - run.step) < bound) {
      run.members.push_back(members[i]);
      prev = k;
      ++i;
      continue;
    }
    runs.push_back(run);
    run = Run();
    run.members.push_back(members[i]);
    // A last member left alone has no successor to set its step, so it keeps the gap to the run
    // before: keys 0, 10, 20, 50 end with the run {50} and step 30.
    run.step = k - prev;
    prev = k;
    if (i + 1 < members.size()) {
      run.members.push_back(members[i + 1]);
      run.step = key(i + 1) - k;
      prev = key(i + 1);
      i += 2;
    } else {
      ++i;
    }
  }
  runs.push_back(run);
  return runs;
}

CHolePattern* NewPattern(const std::vector<int>& members, const std::vector<Entry>& table) {
  CHolePattern* p = new CHolePattern;
  for (int m : members) p->members.Append(table[static_cast<size_t>(m)].link);
  return p;
}

// Handles one or two slots and always appends exactly one pattern. Centre, radius and step stay 0
// unless there are two entries with equal z and height. t must not be empty, since t[0] is read in
// either case.
void SmallCase(std::vector<Entry>& t, CNodeList& result) {
  double cx = 0, cy = 0, radius = 0, step = 0;
  if (t.size() == 2 && Eq(t[0].z, t[1].z) && Eq(t[0].height, t[1].height)) {
    double& a1 = t[0].axisAngle;
    double& a2 = t[1].axisAngle;
    if (std::fabs(a1 - a2) < 0.001 && (std::fabs(t[0].x - t[1].x) > g_Tolerance || std::fabs(t[0].y - t[1].y) > g_Tolerance))
      a2 = kTwoPi - a2;
    if (a1 > a2) std::swap(t[0], t[1]);
    // Axes half a turn apart are parallel, so AxisCrossing would fail; the midpoint serves as
    // centre instead. Slots at (10,0) and (-10,0) with angles 0 and pi give the centre (0,0) and
    // radius 10.
    if (std::fabs(std::fabs(t[1].axisAngle - t[0].axisAngle) - M_PI) < 0.001) {
      cx = (t[0].x + t[1].x) / 2.0;
      cy = (t[0].y + t[1].y) / 2.0;
    } else if (!AxisCrossing(t[0], t[1], cx, cy)) {
      cx = cy = 0;  // parallel axes: no centre
    }
    radius = Distance2D(cx, cy, t[0].x, t[0].y);
    step = t[1].axisAngle - t[0].axisAngle;
  }
  CHolePattern* p = new CHolePattern;
  p->x = cx;
  p->y = cy;
  p->radius = radius;
  p->startAngle = t[0].axisAngle;
  p->step = step;
  p->z = t[0].z;
  p->height = t[0].height;
  for (const Entry& e : t) p->members.Append(e.link);
  result.Append(p);
}

}  // namespace

void FindCirclePatterns(CNodeList& features, CNodeList& result, int mode) {
  std::vector<Entry> t = Table(features);
  const size_t n = t.size();
  if (n == 0 || (mode == 0 && n < 3)) return;
  if (mode != 0 && n <= 2) {
    SmallCase(t, result);
    return;
  }
  auto sameLevel = [&](size_t i, size_t j) { return Eq(t[i].z, t[j].z) && Eq(t[i].height, t[j].height); };
  std::vector<Group> groups;
  auto place = [&](size_t i, double cx, double cy, double r2, std::initializer_list<int> members) {
    // The same circle turns up once for each qualifying pair or triple, so a match extends the
    // existing group. AddMember drops the repeats: after (0,1,2), the triple (0,1,3) adds only
    // entry 3.
    for (Group& g : groups)
      if (Eq(g.z, t[i].z) && Eq(g.height, t[i].height) && Eq(g.cx, cx) && Eq(g.cy, cy) && Eq(g.r2, r2)) {
        for (int m : members) AddMember(g, m);
        return;
      }
    Group g;
    g.members.assign(members);
    g.cx = cx, g.cy = cy, g.r2 = r2, g.z = t[i].z, g.height = t[i].height;
    groups.push_back(g);
  };
  if (mode == 0) {
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j)
        for (size_t k = j + 1; k < n; ++k) {
          if (!sameLevel(i, j) || !sameLevel(i, k)) continue;
          double cx, cy, r2;
          Circle(t[i], t[j], t[k], cx, cy, r2);
          // Circle reports collinear points as r2 0, so this test rejects them along with tiny
          // circles.
          if (!(r2 > 1e-6)) continue;
          if (!TwoChordsEqual(t[i], t[j], t[k])) continue;
          place(i, cx, cy, r2, {int(i), int(j), int(k)});
        }
  } else {
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j) {
        double cx, cy;
        if (!AxisCrossing(t[i], t[j], cx, cy)) continue;
        const double di = SquaredDistance2D(cx, cy, t[i].x, t[i].y), dj = SquaredDistance2D(cx, cy, t[j].x, t[j].y);
        // A crossing counts as a common centre only if both slots lie equally far from it.
        if (!Eq(di, dj)) continue;
        place(i, cx, cy, di, {int(i), int(j)});
      }
  }
  OrderAndMakeExclusive(groups, n);
  // Mode 1 loses no slot: one that no circle holds becomes a group of its own, written with centre
  // and radius 0.
  if (mode == 1) {
    std::vector<bool> held(n, false);
    for (const Group& g : groups)
      for (int m : g.members) held[static_cast<size_t>(m)] = true;
    for (size_t i = 0; i < n; ++i)
      if (!held[i]) {
        Group g;
        g.members.push_back(int(i));
        g.z = t[i].z, g.height = t[i].height;
        g.cx = t[i].x, g.cy = t[i].y;
        g.hasCentre = false;
        groups.push_back(g);
      }
  }
  for (Group& g : groups) {
    // Sharing out the entries may have emptied or shrunk a group; mode 0 needs three members, the
    // other modes one.
    if (mode == 0 ? g.members.size() <= 2 : g.members.empty()) continue;
    for (int m : g.members) {
      Entry& e = t[static_cast<size_t>(m)];
      // A single slot has no circle of its own: its axis angle orders it.
      e.key = g.hasCentre ? VectorAngle(g.cx, g.cy, e.x, e.y) : e.axisAngle;
    }
    SortByKey(g.members, t);
    if (mode == 1 && g.members.size() > 2) {
      const double k1 = t[size_t(g.members[0])].key, k2 = t[size_t(g.members[1])].key, k3 = t[size_t(g.members[2])].key;
      if (std::fabs(k3 - k2) + 1e-6 < std::fabs(k2 - k1)) {
        const int first = g.members.front();
        g.members.erase(g.members.begin());
        g.members.push_back(first);
        t[size_t(first)].key = kTwoPi - k1;
      }
    }
    std::vector<Run> runs = Runs(g.members, t, 0.01);
    if (runs.size() > 1) {
      const Run& first = runs.front();
      const Run& last = runs.back();
      // Sorting cuts a ring that passes through angle 0 into a first and a last run. In degrees,
      // 0, 10, 20 and 340, 350 with step 10 join because 360 + 0 - 350 - 10 is 0. The last run
      // goes in front, so the pattern starts at 340.
      const double firstKey = t[size_t(first.members.front())].key, lastKey = t[size_t(last.members.back())].key;
      if ((last.members.size() == 1 || Eq(last.step, first.step)) &&
          std::fabs(kTwoPi + firstKey - lastKey - first.step) < 0.01) {
        std::vector<int> merged = last.members;
        merged.insert(merged.end(), first.members.begin(), first.members.end());
        runs.front().members = merged;
        runs.pop_back();
      }
    }
    for (const Run& r : runs) {
      if (mode == 0 && r.members.size() <= 2) continue;
      CHolePattern* p = NewPattern(r.members, t);
      p->x = g.cx;
      p->y = g.cy;
      p->radius = g.hasCentre ? std::sqrt(g.r2) : 0.0;
      if (!g.hasCentre) p->x = p->y = 0;
      p->startAngle = t[size_t(r.members.front())].key;
      p->step = r.step;
      p->z = g.z;
      p->height = g.height;
      result.Append(p);
    }
  }
}

void FindLinePatterns(CNodeList& features, CNodeList& result) {
  std::vector<Entry> t = Table(features);
  const size_t n = t.size();
  if (n < 3) return;
  std::vector<Group> groups;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      for (size_t k = j + 1; k < n; ++k) {
        if (!Eq(t[j].z, t[i].z) || !Eq(t[k].z, t[i].z) || !Eq(t[j].height, t[i].height) ||
            !Eq(t[k].height, t[i].height))
          continue;
        if (!Collinear(t[i], t[j], t[k]) || !TwoChordsEqual(t[i], t[j], t[k])) continue;
        bool placed = false;
        for (Group& g : groups) {
          if (!Eq(g.z, t[i].z) || !Eq(g.height, t[i].height)) continue;
          const Entry& f0 = t[size_t(g.members[0])];
          const Entry& f1 = t[size_t(g.members[1])];
          if (!Collinear(t[i], t[j], f0) || !Collinear(t[i], f0, f1)) continue;
          for (int m : {int(i), int(j), int(k)}) AddMember(g, m);
          placed = true;
          break;
        }
        if (placed) continue;
        Group g;
        g.members = {int(i), int(j), int(k)};
        g.z = t[i].z, g.height = t[i].height;
        groups.push_back(g);
      }
  OrderAndMakeExclusive(groups, n);
  for (Group& g : groups) {
    if (g.members.size() <= 2) continue;
    const Entry& first = t[size_t(g.members.front())];
    const Entry& last = t[size_t(g.members.back())];
    // A line has no sense of direction, so angles above pi are turned by half a turn; the result
    // does not depend on which end came first.
    double a = VectorAngle(first.x, first.y, last.x, last.y);
    if (a > M_PI) a -= M_PI;
    // The distance from a point far behind the row grows along direction a, so it orders the
    // members. With a = 0 and holes at x 0, 10, 20 measured from the first, the keys are 100000,
    // 100010, 100020 and the step is 10. This holds while no member lies 100000 or more behind the
    // first one.
    const double fx = first.x - 100000.0 * std::cos(a), fy = first.y - 100000.0 * std::sin(a);
    for (int m : g.members) t[size_t(m)].key = Distance2D(fx, fy, t[size_t(m)].x, t[size_t(m)].y);
    SortByKey(g.members, t);
    // These keys are lengths, not angles, and use a much tighter bound than the 0.01 for circles.
    // Runs of one or two are dropped, so a group can yield several patterns or none.
    for (const Run& r : Runs(g.members, t, 1e-6)) {
      if (r.members.size() <= 2) continue;
      CHolePattern* p = NewPattern(r.members, t);
      p->x = t[size_t(r.members.front())].x;
      p->y = t[size_t(r.members.front())].y;
      p->startAngle = a;
      p->step = r.step;
      p->z = g.z;
      p->height = g.height;
      result.Append(p);
    }
  }
}

// The nodes stay linked until Clear, which lets the loop step on after deleting a record.
void FreeHolePatterns(CNodeList& patterns) {
  for (CNode* n = patterns.Head(); n; n = n->next) delete n->As<CHolePattern>();
  patterns.Clear();
}
