#pragma once
// The stock's display as the surface it shows: meshes cut into the faces of
// single cells, so that meshes split differently (a tile's merged faces, a
// level block's two quads) compare as the surface they cover.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <tuple>
#include <vector>

#include "analysis/SimulationStock.h"
#include "analysis/SimulationStockView.h"
#include "platform/host/View3D.h"

namespace testsupport {

// A tile's mesh cut into the faces of single cells: the tops and bottoms of
// columns (and the floors and ceilings of gaps) per cell, the walls per cell
// of the side they stand on, each with its levels. Merged faces and faces
// made cell by cell give the same set. Every quad must be a rectangle in its
// axis plane, two triangles wound to face along its normal.
struct CellFace {
    int normal;  // 0 -x, 1 +x, 2 -y, 3 +y, 4 up, 5 down
    int a, b;    // the cell (up, down); the line between cells and the cell along it (walls)
    float z0, z1;
    bool operator<(const CellFace& o) const
    {
        return std::tie(normal, a, b, z0, z1) < std::tie(o.normal, o.a, o.b, o.z0, o.z1);
    }
    bool operator==(const CellFace& o) const
    {
        return normal == o.normal && a == o.a && b == o.b && z0 == o.z0 && z1 == o.z1;
    }
};

inline std::vector<CellFace> CellFacesOf(const SimulationStockView::Mesh& m, const SimulationStock& g)
{
    static const double kAxes[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<CellFace> faces;
    EXPECT_EQ(m.vertices.size() % 12, 0u);
    EXPECT_EQ(m.indices.size() * 2, m.vertices.size());
    EXPECT_EQ(m.normals.size(), m.vertices.size());
    auto cellOf = [&](double v, double origin) { return static_cast<int>(std::lround((v - origin) / g.Cell())); };
    for (size_t q = 0; q * 12 < m.vertices.size(); ++q) {
        const double* v = &m.vertices[q * 12];
        int normal = -1;
        for (int a = 0; a < 6; ++a)
            if (m.normals[q * 12] == kAxes[a][0] && m.normals[q * 12 + 1] == kAxes[a][1] &&
                m.normals[q * 12 + 2] == kAxes[a][2])
                normal = a;
        EXPECT_GE(normal, 0);
        if (normal < 0)
            continue;
        const auto base = static_cast<std::int32_t>(q * 4);
        const std::vector<std::int32_t> tri(m.indices.begin() + q * 6, m.indices.begin() + q * 6 + 6);
        EXPECT_EQ(tri, (std::vector<std::int32_t>{base, base + 1, base + 2, base, base + 2, base + 3}));
        // The winding faces along the normal.
        const double e1[3] = {v[3] - v[0], v[4] - v[1], v[5] - v[2]};
        const double e2[3] = {v[6] - v[0], v[7] - v[1], v[8] - v[2]};
        const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
        EXPECT_GT(n[0] * kAxes[normal][0] + n[1] * kAxes[normal][1] + n[2] * kAxes[normal][2], 0) << "quad " << q;
        double lo[3] = {v[0], v[1], v[2]}, hi[3] = {v[0], v[1], v[2]};
        for (int k = 1; k < 4; ++k)
            for (int d = 0; d < 3; ++d) {
                lo[d] = std::min(lo[d], v[k * 3 + d]);
                hi[d] = std::max(hi[d], v[k * 3 + d]);
            }
        const int fixed = normal / 2;  // the axis the quad lies across
        EXPECT_EQ(lo[fixed], hi[fixed]) << "quad " << q;
        if (normal >= 4) {
            const int ia = cellOf(lo[0], g.X0()), ib = cellOf(hi[0], g.X0());
            const int ja = cellOf(lo[1], g.Y0()), jb = cellOf(hi[1], g.Y0());
            EXPECT_TRUE(ia < ib && ja < jb) << "quad " << q;
            for (int j = ja; j < jb; ++j)
                for (int i = ia; i < ib; ++i)
                    faces.push_back({normal, i, j, static_cast<float>(lo[2]), static_cast<float>(lo[2])});
        } else {
            const bool alongY = normal < 2;
            const int line = alongY ? cellOf(lo[0], g.X0()) : cellOf(lo[1], g.Y0());
            const int ka = alongY ? cellOf(lo[1], g.Y0()) : cellOf(lo[0], g.X0());
            const int kb = alongY ? cellOf(hi[1], g.Y0()) : cellOf(hi[0], g.X0());
            EXPECT_TRUE(ka < kb && lo[2] < hi[2]) << "quad " << q;
            for (int k = ka; k < kb; ++k)
                faces.push_back({normal, line, k, static_cast<float>(lo[2]), static_cast<float>(hi[2])});
        }
    }
    std::sort(faces.begin(), faces.end());
    return faces;
}

// The faces every object of the view shows (each must be visible), in one
// sorted list: a face shown twice is listed twice.
inline std::vector<CellFace> ShownCellFaces(const zavek::host::Scene& scene, const SimulationStockView& view,
                                            const SimulationStock& grid)
{
    std::vector<CellFace> faces;
    for (zavek::host::ITemporaryMesh* object : view.Objects()) {
        const zavek::host::SceneObject* o = scene.Find(object->Id());
        EXPECT_TRUE(o);
        if (!o)
            continue;
        EXPECT_TRUE(o->visible);
        SimulationStockView::Mesh m;
        m.vertices = o->vertices;
        m.normals = o->normals;
        m.indices = o->indices;
        const std::vector<CellFace> more = CellFacesOf(m, grid);
        faces.insert(faces.end(), more.begin(), more.end());
    }
    std::sort(faces.begin(), faces.end());
    return faces;
}

// The faces of every tile's mesh built from the grid as it stands.
inline std::vector<CellFace> GridCellFaces(const SimulationStock& grid)
{
    std::vector<CellFace> faces;
    SimulationStockView::Mesh m;
    for (int t = 0; t < grid.TilesX() * grid.TilesY(); ++t) {
        SimulationStockView::BuildTile(grid, t, m);
        const std::vector<CellFace> more = CellFacesOf(m, grid);
        faces.insert(faces.end(), more.begin(), more.end());
    }
    std::sort(faces.begin(), faces.end());
    return faces;
}

// Fails, naming the first few faces missing and shown too many, where the
// view does not show the grid's surface exactly.
inline void ExpectSameFaces(const std::vector<CellFace>& shown, const std::vector<CellFace>& expected)
{
    EXPECT_EQ(shown.size(), expected.size());
    if (shown == expected)
        return;
    std::vector<CellFace> missing, extra;
    std::set_difference(expected.begin(), expected.end(), shown.begin(), shown.end(), std::back_inserter(missing));
    std::set_difference(shown.begin(), shown.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    for (const auto* faces : {&missing, &extra})
        for (size_t k = 0; k < std::min<size_t>(3, faces->size()); ++k) {
            const CellFace& f = (*faces)[k];
            ADD_FAILURE() << (faces == &missing ? "missing" : "extra") << " normal " << f.normal << " at " << f.a
                          << ", " << f.b << ", z " << f.z0 << " to " << f.z1;
        }
}

}  // namespace testsupport
