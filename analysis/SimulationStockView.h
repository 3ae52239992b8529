#pragma once
// SimulationStockView: the stock's column grid shown in the host's 3D view,
// one temporary mesh of the host per tile of the grid. A tile's mesh is made
// from its columns when it is sent and handed to the host at once; the view
// keeps no copy of it (the host holds the only one), so a refresh costs the
// tiles it sends and the memory is the host's mesh alone.
//
// A tile's mesh: the tops and bottoms as one quad per run of equal columns
// along a row, the gaps' floors and ceilings, and a wall on every side of a
// column where it stands above its neighbour (the part of its material the
// neighbour's does not cover). Each quad has its own four vertices (one
// normal) and two triangles.
#include <cstdint>
#include <vector>

#include "platform/com/ComBase.h"
#include "platform/com/Variant.h"
#include "platform/host/HostApi.h"

class SimulationStock;

class SimulationStockView {
public:
    // A tile's mesh in world coordinates (NC through g_LSC): x, y, z per
    // vertex, a normal per vertex, three indices per triangle.
    struct Mesh {
        std::vector<double> vertices, normals;
        std::vector<std::int32_t> indices;
        void Clear()
        {
            vertices.clear();
            normals.clear();
            indices.clear();
        }
    };
    // The mesh of a tile of the grid (tile = tj * TilesX + ti).
    static void BuildTile(const SimulationStock& grid, int tile, Mesh& mesh);

    SimulationStockView() = default;
    // Takes the tiles out of the view.
    ~SimulationStockView();
    SimulationStockView(const SimulationStockView&) = delete;
    SimulationStockView& operator=(const SimulationStockView&) = delete;

    // Sends the meshes of the tiles listed (a tile left without material is
    // taken out of the view); false, with nothing sent, without a 3D view.
    bool Update(const SimulationStock& grid, const std::vector<int>& tiles);
    // Takes every tile out of the view.
    void Clear();
    bool IsEmpty() const { return shown_ == 0; }

    // Colour 0x00BBGGRR and opacity (1 opaque) of the tiles, also of those shown.
    void SetColor(std::int32_t color);
    void SetOpacity(double opacity);
    // Shows or hides the tiles shown (the comparison display replaces them).
    void SetVisible(bool visible);
    bool IsVisible() const { return visible_; }

    // The host object of a tile (its Id() in the scene); null where the tile
    // shows nothing.
    zavek::host::ITemporaryMesh* TileObject(int tile) const;
    int TileCount() const { return static_cast<int>(tiles_.size()); }
    // Tiles sent to the host since the view was made.
    long long TilesSent() const { return tilesSent_; }

private:
    void SendMaterials(zavek::host::ITemporaryMesh& object) const;
    void Release(int tile);

    std::vector<ComPtr<zavek::host::ITemporaryMesh>> tiles_;
    int shown_ = 0;
    std::int32_t color_ = 0x6464FF;
    double opacity_ = 0.5;
    bool visible_ = true;
    long long tilesSent_ = 0;
    Mesh scratch_;  // reused from tile to tile
    // The arrays handed to the host, refilled while their sizes hold.
    Variant vertexArray_, normalArray_, indexArray_;
};
