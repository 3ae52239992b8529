#pragma once
// SimulationStockView: the stock's column grid shown in the host's 3D view as
// temporary meshes of the host: one per tile of the grid, or one per square
// block of tiles whose columns, and those around the block, all stand at one
// top on one bottom level: its top and bottom
// as two quads and, along the grid's border, its walls. Blocks are squares of
// 2, 4 or 8 tiles a side, aligned on their size; a block of 8 that is not
// level is tried as its four blocks of 4, and so on down to the tiles. A
// refresh looks again only at the blocks holding a tile changed since the
// last one: a level block whose tiles are cut is split back into smaller
// blocks and tiles, tiles made level again merge back. A mesh is made from
// the columns when it is sent and handed to the host at once; the view keeps
// no copy of it (the host holds the only one), so a refresh costs the meshes
// it sends and the memory is the host's meshes alone.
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

    // The mesh of the cells [i0, i1) x [j0, j1), all at one top on one bottom
    // level (the cells around them too, where the grid has any): the top and
    // the bottom, walls only on the grid's border.
    static void BuildLevelBlock(const SimulationStock& grid, int i0, int j0, int i1, int j1, float top, float bottom,
                                Mesh& mesh);
    // Blocks of tiles: level 1 a block of 2 x 2 tiles, up to kBlockLevels (8 x 8).
    static constexpr int kBlockLevels = 3;

    // Shows the tiles listed as they stand now (a tile left without material
    // is taken out of the view), each in its own mesh or in that of a level
    // block; false, with nothing sent, without a 3D view.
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

    // The host object that shows a tile (its own, or its level block's; its
    // Id() in the scene); null where the tile shows nothing.
    zavek::host::ITemporaryMesh* TileObject(int tile) const;
    // Whether the tile is shown in a mesh of its own (not its block's).
    bool TileShownAlone(int tile) const;
    // Every host object of the view.
    std::vector<zavek::host::ITemporaryMesh*> Objects() const;
    int TileCount() const { return static_cast<int>(nodes_[0].size()); }
    int MeshCount() const { return shown_; }
    // Tiles sent to the host since the view was made (a level block's mesh
    // counts its tiles), and the meshes that carried them.
    long long TilesSent() const { return tilesSent_; }
    long long MeshesSent() const { return meshesSent_; }

private:
    void SendMaterials(zavek::host::ITemporaryMesh& object) const;
    void Release(int level, int node);
    // Sets out the blocks of every level for a grid of tilesX x tilesY tiles.
    void Layout(int tilesX, int tilesY);
    // The blocks (level >= 1) and tiles (level 0) that show the block of
    // the top level at (x, y) of that level, as `plan_` entries.
    void Decompose(const SimulationStock& grid, int level, int x, int y);
    // Sends one mesh (taken out where empty); false where the host made no object.
    bool Send(zavek::host::ITemporaryObjects& factory, int level, int node);
    int NodesX(int level) const { return (tilesX_ + (1 << level) - 1) >> level; }
    int NodesY(int level) const { return (tilesY_ + (1 << level) - 1) >> level; }

    // The meshes per level: [0] per tile, [l] per block of 2^l x 2^l tiles.
    std::vector<ComPtr<zavek::host::ITemporaryMesh>> nodes_[kBlockLevels + 1];
    int tilesX_ = 0, tilesY_ = 0;
    // Per tile: shown as it stands (in its own mesh, or as nothing); set
    // while the refresh runs: changed since the last one.
    std::vector<std::uint8_t> tileCurrent_, tileDirty_;
    // Per tile: the top all its columns stand at, whole on the grid's one
    // bottom level (NaN where they do not, or not known), found when a block
    // first asks for it after the tile was listed (a tile's columns change
    // only where it is listed); whether it is found.
    mutable std::vector<float> tileTop_;
    mutable std::vector<std::uint8_t> tileTopFound_;
    float TopOf(const SimulationStock& grid, int tile) const;
    // The tops of the tiles listed, found at once row of tiles by row of
    // tiles (the grid's bounds read along memory, not tile by tile).
    void FindTileTops(const SimulationStock& grid, const std::vector<int>& tiles);
    std::vector<std::uint8_t> rowListed_, rowWanted_, rowStands_;
    std::vector<float> rowTops_;
    // Whether the block of the level at (x, y) and the cells around it stand
    // at one top on one bottom level; then the two.
    bool LevelBlock(const SimulationStock& grid, int level, int x, int y, float& top, float& bottom) const;
    // What shows a block being refreshed: level, block, the block's top and
    // bottom (level >= 1), whether a tile of it changed.
    struct Piece {
        int level, node;
        float top, bottom;
        bool changed;
    };
    std::vector<Piece> plan_;
    std::vector<std::uint8_t> wanted_[kBlockLevels + 1];
    int shown_ = 0;
    std::int32_t color_ = 0x6464FF;
    double opacity_ = 0.5;
    bool visible_ = true;
    long long tilesSent_ = 0, meshesSent_ = 0;
    Mesh scratch_;  // reused from tile to tile
    // The arrays handed to the host: over the scratch arrays while a mesh is
    // sent, over nothing otherwise.
    Variant vertexArray_, normalArray_, indexArray_;
};
