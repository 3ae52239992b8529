// The solid of a grid of columns: one closed, valid solid per piece of
// material, built from the columns' tops, bottoms and walls with shared edges,
// holding exactly the columns' volume, whatever the columns' shapes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <BRepCheck_Analyzer.hxx>
#include <BRepGProp.hxx>
#include <BRep_Tool.hxx>
#include <GProp_GProps.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS.hxx>

#include "platform/kernel/MbOcctPrivate.h"
#include "platform/kernel/MbZMap.h"

namespace {

// A grid of columns set cell by cell; cells not set hold no material.
struct Columns {
  MbColumnGrid grid;
  std::vector<float> bottom, top;
  Columns(int nx, int ny, double cell = 0.5, double x0 = -3, double y0 = 7) {
    grid.nx = nx;
    grid.ny = ny;
    grid.cell = cell;
    grid.x0 = x0;
    grid.y0 = y0;
    bottom.assign(grid.Cells(), 0.0f);
    top.assign(grid.Cells(), 0.0f);
  }
  void Set(int i, int j, float b, float t) {
    bottom[static_cast<std::size_t>(j) * grid.nx + i] = b;
    top[static_cast<std::size_t>(j) * grid.nx + i] = t;
  }
  void Fill(int i0, int j0, int i1, int j1, float b, float t) {
    for (int j = j0; j <= j1; ++j)
      for (int i = i0; i <= i1; ++i) Set(i, j, b, t);
  }
  double Volume() const {
    double v = 0;
    for (std::size_t k = 0; k < top.size(); ++k)
      if (top[k] > bottom[k]) v += (static_cast<double>(top[k]) - bottom[k]) * grid.cell * grid.cell;
    return v;
  }
  std::unique_ptr<MbSolid> Solid(std::size_t maxBoxes = 20000) const {
    return std::unique_ptr<MbSolid>(MbSolidFromColumns(grid, bottom.data(), top.data(), maxBoxes));
  }
};

struct Counts {
  int solids = 0, faces = 0, edges = 0, vertices = 0;
};

// The solid as the shape checker and the volume see it: valid, every shell
// closed (each edge on two of its faces), every solid of positive volume, all
// together the columns' volume.
Counts CheckSolid(const MbSolid& solid, double volume) {
  const TopoDS_Shape& shape = MbOcct::Shape(solid);
  Counts c;
  double sum = 0;
  EXPECT_TRUE(BRepCheck_Analyzer(shape).IsValid());
  for (TopExp_Explorer s(shape, TopAbs_SOLID); s.More(); s.Next()) {
    ++c.solids;
    int shells = 0;
    for (TopExp_Explorer sh(s.Current(), TopAbs_SHELL); sh.More(); sh.Next()) {
      ++shells;
      EXPECT_TRUE(BRep_Tool::IsClosed(sh.Current()));
      TopTools_IndexedDataMapOfShapeListOfShape faces;
      TopExp::MapShapesAndAncestors(sh.Current(), TopAbs_EDGE, TopAbs_FACE, faces);
      for (int k = 1; k <= faces.Extent(); ++k) EXPECT_EQ(faces(k).Extent(), 2);
    }
    EXPECT_EQ(shells, 1);
    GProp_GProps props;
    BRepGProp::VolumeProperties(s.Current(), props);
    EXPECT_GT(props.Mass(), 0.0);
    sum += props.Mass();
  }
  EXPECT_NEAR(sum, volume, 1e-6 * volume);
  EXPECT_NEAR(solid.Volume(), volume, 1e-6 * volume);
  TopTools_IndexedMapOfShape map;
  TopExp::MapShapes(shape, TopAbs_FACE, map);
  c.faces = map.Extent();
  map.Clear();
  TopExp::MapShapes(shape, TopAbs_EDGE, map);
  c.edges = map.Extent();
  map.Clear();
  TopExp::MapShapes(shape, TopAbs_VERTEX, map);
  c.vertices = map.Extent();
  return c;
}

// Shapes of material in small grids, with the pieces and faces they make.
TEST(ColumnSolid, ShapesOfMaterialMakeClosedSolids) {
  struct Case {
    const char* name;
    Columns columns;
    int solids, faces;  // faces: -1 where not counted
  };
  std::vector<Case> cases;
  {
    // One block: a box, the grid's points along its sides dropped.
    Columns c(10, 6);
    c.Fill(0, 0, 9, 5, -2, 3);
    cases.push_back({"block", c, 1, 6});
  }
  {
    // A step across the grid: two tops, one bottom, one wall between the
    // levels, two walls on each side along the step.
    Columns c(10, 10);
    c.Fill(0, 0, 9, 4, 0, 10);
    c.Fill(0, 5, 9, 9, 0, 5);
    cases.push_back({"step", c, 1, 10});
  }
  {
    // Two blocks apart.
    Columns c(12, 5);
    c.Fill(0, 0, 3, 4, 0, 2);
    c.Fill(6, 1, 11, 3, 1, 4);
    cases.push_back({"two pieces", c, 2, 12});
  }
  {
    // Two cells touching at a vertical edge only.
    Columns c(2, 2);
    c.Set(0, 0, 0, 1);
    c.Set(1, 1, 0, 1);
    cases.push_back({"diagonal cells", c, 2, 12});
  }
  {
    // Two tall columns touching at an edge, joined through low ones below:
    // one piece whose edge along the contact is doubled.
    Columns c(2, 2);
    c.Set(0, 0, 0, 10);
    c.Set(1, 1, 0, 10);
    c.Set(1, 0, 0, 4);
    c.Set(0, 1, 0, 4);
    cases.push_back({"diagonal over a base", c, 1, -1});
  }
  {
    // A column standing on the level of its neighbour's top: they meet
    // along a horizontal edge only.
    Columns c(2, 1);
    c.Set(0, 0, 0, 5);
    c.Set(1, 0, 5, 9);
    cases.push_back({"stacked at an edge", c, 2, 12});
  }
  {
    // The same two joined by a third beside both.
    Columns c(2, 2);
    c.Set(0, 0, 0, 5);
    c.Set(1, 0, 5, 9);
    c.Fill(0, 1, 1, 1, 0, 9);
    cases.push_back({"stacked over a wall", c, 1, -1});
  }
  {
    // A frame round a hole through the material, and a block in the hole
    // apart from it.
    Columns c(9, 9);
    c.Fill(0, 0, 8, 8, 0, 6);
    c.Fill(2, 2, 6, 6, 0, 0);
    c.Set(4, 4, 1, 3);
    cases.push_back({"ring with an island", c, 2, -1});
  }
  {
    // Columns hanging from the side of a block with empty cells under them,
    // and columns of one top over different bottoms.
    Columns c(6, 4);
    c.Fill(0, 0, 1, 3, 0, 10);
    c.Fill(2, 1, 3, 2, 4, 7);
    c.Fill(4, 0, 5, 3, 1, 10);
    c.Set(4, 1, 3, 10);
    cases.push_back({"overhangs", c, 1, -1});
  }
  {
    // Levels closer together than the edges' tolerance, about the NC origin:
    // tops a few hundredths of a micrometre apart are one level.
    Columns c(6, 3);
    c.Fill(0, 0, 5, 2, -10, 0);
    for (int i = 0; i < 6; ++i) c.Set(i, 1, -10 + 3e-8f * (i % 3), 4e-8f * (i % 2) - 2e-8f * (i % 3));
    cases.push_back({"levels within the tolerance", c, 1, 6});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto solid = c.columns.Solid();
    ASSERT_TRUE(solid);
    const Counts n = CheckSolid(*solid, c.columns.Volume());
    EXPECT_EQ(n.solids, c.solids);
    if (c.faces >= 0) {
      EXPECT_EQ(n.faces, c.faces);
    }
  }
}

// The block's box keeps only its corners: 8 vertices, 12 edges, whatever
// the grid's size.
TEST(ColumnSolid, EqualColumnsMakeOneBox) {
  Columns c(400, 300, 0.1);
  c.Fill(0, 0, 399, 299, 1.5f, 4.25f);
  auto solid = c.Solid();
  ASSERT_TRUE(solid);
  const Counts n = CheckSolid(*solid, c.Volume());
  EXPECT_EQ(n.solids, 1);
  EXPECT_EQ(n.faces, 6);
  EXPECT_EQ(n.edges, 12);
  EXPECT_EQ(n.vertices, 8);
}

// Random columns of a few levels, so that tops, bottoms, stacked columns,
// diagonal contacts and holes all meet; and a finely shaped surface of more
// than 5000 rectangles, one solid.
TEST(ColumnSolid, RandomColumnsAndManyRectangles) {
  std::uint32_t state = 12345;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  const float levels[][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 3}, {1, 3}, {0, 3}};
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    Columns c(24, 17, 0.25, 10, -4);
    for (int j = 0; j < c.grid.ny; ++j)
      for (int i = 0; i < c.grid.nx; ++i) {
        const float* l = levels[next() % 7];
        c.Set(i, j, l[0], l[1]);
      }
    auto solid = c.Solid();
    ASSERT_TRUE(solid);
    CheckSolid(*solid, c.Volume());
  }
  // A surface like a ball-end finish leaves: every cell its own top.
  Columns c(90, 70, 0.05);
  for (int j = 0; j < c.grid.ny; ++j)
    for (int i = 0; i < c.grid.nx; ++i)
      c.Set(i, j, -5.0f, static_cast<float>(2.0 + std::sin(i * 0.3) * std::cos(j * 0.2) + 1e-3 * (next() % 100)));
  auto solid = c.Solid();
  ASSERT_TRUE(solid);
  const Counts n = CheckSolid(*solid, c.Volume());
  EXPECT_EQ(n.solids, 1);
  EXPECT_GT(n.faces, 5000);
}

// No material, a bad grid, a column that is not finite, too many
// rectangles: no solid. A column whose top is not above its bottom (or is
// not a number) holds no material.
TEST(ColumnSolid, NoSolidWithoutMaterialOrFromABadGrid) {
  Columns c(4, 3);
  EXPECT_FALSE(c.Solid());
  c.Set(1, 1, 2, 2);
  c.Set(2, 1, 3, 1);
  c.Set(0, 0, 0, std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(c.Solid());
  c.Set(3, 2, 0, 1);
  {
    auto solid = c.Solid();
    ASSERT_TRUE(solid);
    CheckSolid(*solid, c.Volume());
  }
  EXPECT_FALSE(c.Solid(0));
  Columns bad = c;
  bad.grid.nx = 0;
  EXPECT_FALSE(bad.Solid());
  bad = c;
  bad.grid.cell = -1;
  EXPECT_FALSE(bad.Solid());
  bad = c;
  bad.grid.x0 = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(bad.Solid());
  bad = c;
  bad.Set(3, 1, 0, std::numeric_limits<float>::infinity());
  EXPECT_FALSE(bad.Solid());
  EXPECT_EQ(MbSolidFromColumns(c.grid, nullptr, c.top.data()), nullptr);
}

}  // namespace
