// The machining order of holes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "core/CylinderHole.h"
#include "core/PlaneGeometry.h"
#include "ops_holes/HoleOrder.h"

namespace {

using Points = std::vector<std::array<double, 2>>;

double TourLength(const Points& p, const std::vector<size_t>& order) {
  double length = 0;
  for (size_t i = 1; i < order.size(); ++i)
    length += Distance2D(p[order[i - 1]][0], p[order[i - 1]][1], p[order[i]][0], p[order[i]][1]);
  return length;
}

struct Holes {
  CNodeList list;
  ~Holes() { FreeHoles(list); }
  void Add(double x, double y) {
    CCylinderHole* h = new CCylinderHole;
    h->x = x, h->y = y;
    list.Append(h);
  }
  Points Xy() const {
    Points out;
    for (CNode* n = list.Head(); n; n = n->next) out.push_back({n->As<CCylinderHole>()->x, n->As<CCylinderHole>()->y});
    return out;
  }
};

}  // namespace

TEST(HoleOrder, NearestNeighbourFromTheOrigin) {
  Holes h;
  for (auto [x, y] : {std::pair{5.0, 0.0}, {1.0, 1.0}, {0.0, 3.0}}) h.Add(x, y);
  OrderHoles(false, h.list);  // not sorted: as found
  EXPECT_EQ(h.Xy(), (Points{{5, 0}, {1, 1}, {0, 3}}));
  OrderHoles(true, h.list);
  EXPECT_EQ(h.Xy(), (Points{{1, 1}, {0, 3}, {5, 0}}));

  // Equal distances: the earlier point wins, at the start and on the way.
  EXPECT_EQ(NearestNeighbourTour({{0, 2}, {2, 0}, {-2, 0}}, true), (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(NearestNeighbourTour({{9, 9}, {10, 9}, {8, 9}}, false), (std::vector<size_t>{0, 1, 2}));
  EXPECT_TRUE(NearestNeighbourTour({}, true).empty());
}

// On random holes the tour visits each once, every step goes to the nearest
// hole not yet visited, and on average it is much shorter than the order in
// which the holes were found.
TEST(HoleOrder, RandomPointSets) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-100, 100);
  double tours = 0, inputs = 0;
  for (int set = 0; set < 40; ++set) {
    Points p(2 + set);
    for (auto& q : p) q = {coordinate(random), coordinate(random)};
    const std::vector<size_t> tour = NearestNeighbourTour(p, true);
    ASSERT_EQ(tour.size(), p.size());
    std::vector<bool> seen(p.size(), false);
    for (size_t i : tour) {
      ASSERT_FALSE(seen[i]);
      seen[i] = true;
    }
    for (size_t i = 0; i < p.size(); ++i)
      EXPECT_LE(std::hypot(p[tour[0]][0], p[tour[0]][1]), std::hypot(p[i][0], p[i][1]));
    for (size_t k = 1; k < tour.size(); ++k) {
      const auto& from = p[tour[k - 1]];
      const double step = Distance2D(from[0], from[1], p[tour[k]][0], p[tour[k]][1]);
      for (size_t j = k + 1; j < tour.size(); ++j)
        EXPECT_LE(step, Distance2D(from[0], from[1], p[tour[j]][0], p[tour[j]][1]) + 1e-12);
    }
    std::vector<size_t> input(p.size());
    for (size_t i = 0; i < input.size(); ++i) input[i] = i;
    tours += TourLength(p, tour);
    inputs += TourLength(p, input);
  }
  EXPECT_LT(tours, 0.5 * inputs);
}

TEST(HoleOrder, FilterKeepsRecognisedHolesOnly) {
  Holes holes, recognised;
  for (auto [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {20.0, 0.0}}) holes.Add(x, y);
  recognised.Add(0.009, -0.009);
  recognised.Add(20.01, 0);  // 0.01 away: no match
  FilterHoles(holes.list, recognised.list);
  EXPECT_EQ(holes.Xy(), (Points{{0, 0}}));
}
