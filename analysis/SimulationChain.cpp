// Chains of ball-end moves in one plane along the grid's rows (the passes of
// a raster along X): each row of cells the chain reaches is one section of
// the swept volume, the centre's polyline in the plane grown by the ball's
// section at the row's distance. The lowest point of that section over a
// column lies on one of the polyline's segments offset by the section's
// radius along their downward normals, or on the section's circle about a
// vertex between the normals of the segments that meet there (the whole
// half circle behind the first and past the last point). Every column of the
// row is therefore evaluated once or twice per row and chain instead of once
// per move.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/SimulationStock.h"
#include "analysis/SimulationSimd.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

bool SimulationStockWideColumns();

namespace {

constexpr double kChainTolerance = 1e-4;  // as a cut of one move: float rounding of the tops stays below it

int CeilCell(double v)
{
    if (!(v > -1))
        return -1;
    if (v >= 1e9)
        return 1000000000;
    const int t = static_cast<int>(v);
    return t < v ? t + 1 : t;
}

int FloorCell(double v)
{
    if (!(v > -1))
        return -1;
    if (v >= 1e9)
        return 1000000000;
    const int t = static_cast<int>(v);
    return t > v ? t - 1 : t;
}

// One piece of a row's section: the columns ia..ib are lowered to z_k for
// k = i - ia, a line (z_k = a0 + k step) or the lower half of a circle about
// the level zc (d_k = a0 + k step from its centre, z_k = zc - sqrt(rho^2 - d_k^2)).
struct RowPiece {
    float a0, step, zc, rho;
    bool circle;
};

struct PieceTally {
    float removed = 0;
    int changed = 0, lo = 0, hi = -1;
};

// Lowers column i to the level (not under its bottom unless the bottoms lie
// low), counting what it removes; a level within tol of the top leaves it.
inline void LowerColumn(float* tops, const float* bottoms, int i, float level, bool bottomsLow, float tol,
                        PieceTally& t)
{
    const float top = tops[i];
    if (!(level < top - tol))
        return;
    const float lowered = bottomsLow ? level : std::max(level, bottoms[i]);
    if (!(lowered < top))
        return;
    t.removed += top - lowered;
    tops[i] = lowered;
    ++t.changed;
    t.lo = std::min(t.lo, i);
    t.hi = std::max(t.hi, i);
}

inline float PieceLevel(const RowPiece& p, int k)
{
    const float d = p.a0 + static_cast<float>(k) * p.step;
    if (!p.circle)
        return d;
    return p.zc - std::sqrt(std::max(0.0f, (p.rho - d) * (p.rho + d)));
}

void LowerPiece(const RowPiece& p, float* tops, const float* bottoms, int ia, int ib, bool bottomsLow, float tol,
                PieceTally& t)
{
    for (int i = ia; i <= ib; ++i)
        LowerColumn(tops, bottoms, i, PieceLevel(p, i - ia), bottomsLow, tol, t);
}

// The lowest level of the pieces so far over the columns ia..ib of a row
// (buffer z, indexed from the row's first column).
void MinPiece(const RowPiece& p, float* z, int ia, int ib)
{
    for (int i = ia; i <= ib; ++i)
        z[i] = std::min(z[i], PieceLevel(p, i - ia));
}

// Lowers the columns lo..hi of a row to the levels of the buffer (indexed
// from lo), setting the buffer back to "none", and keeps the highest column
// of every run it lowers.
void LowerFromBuffer(float* tops, const float* bottoms, float* z, int lo, int hi, int nx, bool bottomsLow,
                     float tol, float* runMax, int runCells, PieceTally& t)
{
    for (int i = lo; i <= hi; ++i) {
        const float level = z[i - lo];
        z[i - lo] = 3e38f;
        LowerColumn(tops, bottoms, i, level, bottomsLow, tol, t);
    }
    if (t.hi >= t.lo)
        for (int c = std::max(lo, t.lo) / runCells; c <= std::min(hi, t.hi) / runCells; ++c) {
            float m = -3e38f;
            for (int i = c * runCells, e = std::min(nx, (c + 1) * runCells); i < e; ++i)
                m = std::max(m, tops[i]);
            runMax[c] = m;
        }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZAVEK_CHAIN_AVX2 1
bool ChainAvx2() { return SimulationStockWideColumns(); }

float MaxOfAvx2(const float* a, int n);

float MaxOf(const float* a, int n)
{
    if (ChainAvx2())
        return MaxOfAvx2(a, n);
    float best = -3e38f;
    for (int i = 0; i < n; ++i)
        best = std::max(best, a[i]);
    return best;
}

// LowerPiece eight columns at a time (the same single-precision levels).
__attribute__((target("avx2"))) void LowerPieceAvx2(const RowPiece& p, float* tops, const float* bottoms, int ia,
                                                    int ib, bool bottomsLow, float tol, PieceTally& t)
{
    const __m256 lanes = _mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 vStep = _mm256_set1_ps(p.step), vTol = _mm256_set1_ps(tol), vZero = _mm256_setzero_ps();
    const __m256 vRho = _mm256_set1_ps(p.rho), vZc = _mm256_set1_ps(p.zc);
    const __m256i laneIdx = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    __m256 acc = _mm256_setzero_ps();
    for (int i = ia; i <= ib; i += 8) {
        const int k = i - ia;
        const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(ib - i + 1), laneIdx);
        const __m256 top = _mm256_maskload_ps(tops + i, live);
        __m256 z = _mm256_add_ps(_mm256_set1_ps(p.a0),
                                 _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(static_cast<float>(k)), lanes), vStep));
        if (p.circle)
            z = _mm256_sub_ps(vZc, _mm256_sqrt_ps(_mm256_max_ps(
                                       vZero, _mm256_mul_ps(_mm256_sub_ps(vRho, z), _mm256_add_ps(vRho, z)))));
        __m256 cut = _mm256_and_ps(_mm256_castsi256_ps(live), _mm256_cmp_ps(z, _mm256_sub_ps(top, vTol), _CMP_LT_OQ));
        if (!_mm256_movemask_ps(cut))
            continue;
        const __m256 lowered =
            bottomsLow ? z : _mm256_max_ps(z, _mm256_maskload_ps(bottoms + i, _mm256_castps_si256(cut)));
        cut = _mm256_and_ps(cut, _mm256_cmp_ps(lowered, top, _CMP_LT_OQ));
        const int mask = _mm256_movemask_ps(cut);
        if (!mask)
            continue;
        _mm256_maskstore_ps(tops + i, _mm256_castps_si256(cut), lowered);
        acc = _mm256_add_ps(acc, _mm256_and_ps(cut, _mm256_sub_ps(top, lowered)));
        TallyMask(t, i, mask);
    }
    t.removed += HorizontalSum8(acc);
}

// MinPiece eight columns at a time; the buffer has room for eight past ib.
__attribute__((target("avx2"))) void MinPieceAvx2(const RowPiece& p, float* z, int ia, int ib)
{
    const __m256 lanes = _mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 vStep = _mm256_set1_ps(p.step), vZero = _mm256_setzero_ps(), vInf = _mm256_set1_ps(3e38f);
    const __m256 vRho = _mm256_set1_ps(p.rho), vZc = _mm256_set1_ps(p.zc);
    const __m256i laneIdx = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    for (int i = ia; i <= ib; i += 8) {
        const int k = i - ia;
        __m256 level = _mm256_add_ps(_mm256_set1_ps(p.a0),
                                     _mm256_mul_ps(_mm256_add_ps(_mm256_set1_ps(static_cast<float>(k)), lanes), vStep));
        if (p.circle)
            level = _mm256_sub_ps(vZc, _mm256_sqrt_ps(_mm256_max_ps(
                                           vZero, _mm256_mul_ps(_mm256_sub_ps(vRho, level), _mm256_add_ps(vRho, level)))));
        const __m256 live =
            _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(ib - i + 1), laneIdx));
        level = _mm256_blendv_ps(vInf, level, live);
        _mm256_storeu_ps(z + i, _mm256_min_ps(_mm256_loadu_ps(z + i), level));
    }
}

// LowerFromBuffer eight columns at a time, run by run.
__attribute__((target("avx2"))) void LowerFromBufferAvx2(float* tops, const float* bottoms, float* z, int lo,
                                                         int hi, int nx, bool bottomsLow, float tol, float* runMax,
                                                         PieceTally& t)
{
    const __m256 vTol = _mm256_set1_ps(tol), vLowest = _mm256_set1_ps(-3e38f), vNone = _mm256_set1_ps(3e38f);
    const __m256i laneIdx = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    __m256 acc = _mm256_setzero_ps();
    for (int g = lo & ~7; g <= hi; g += 8) {
        const __m256i idx = _mm256_add_epi32(_mm256_set1_epi32(g), laneIdx);
        // Lanes inside the row, and inside lo..hi.
        const __m256i row = _mm256_cmpgt_epi32(_mm256_set1_epi32(nx), idx);
        const __m256i span = _mm256_andnot_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(lo), idx), _mm256_cmpgt_epi32(idx, _mm256_set1_epi32(hi))),
            row);
        const bool whole = g >= lo && g + 7 <= hi;
        const __m256 top = whole ? _mm256_loadu_ps(tops + g) : _mm256_maskload_ps(tops + g, row);
        const __m256 level = whole ? _mm256_loadu_ps(z + (g - lo)) : _mm256_maskload_ps(z + (g - lo), span);
        if (whole)
            _mm256_storeu_ps(z + (g - lo), vNone);
        else
            _mm256_maskstore_ps(z + (g - lo), span, vNone);
        __m256 cut = _mm256_and_ps(_mm256_castsi256_ps(span), _mm256_cmp_ps(level, _mm256_sub_ps(top, vTol), _CMP_LT_OQ));
        if (!_mm256_movemask_ps(cut))
            continue;
        const __m256 lowered =
            bottomsLow ? level : _mm256_max_ps(level, _mm256_maskload_ps(bottoms + g, _mm256_castps_si256(cut)));
        cut = _mm256_and_ps(cut, _mm256_cmp_ps(lowered, top, _CMP_LT_OQ));
        const int mask = _mm256_movemask_ps(cut);
        if (!mask)
            continue;
        const __m256 now = _mm256_blendv_ps(top, lowered, cut);
        if (whole)
            _mm256_storeu_ps(tops + g, now);
        else
            _mm256_maskstore_ps(tops + g, row, now);
        acc = _mm256_add_ps(acc, _mm256_sub_ps(top, now));
        const __m256 present = _mm256_blendv_ps(vLowest, now, _mm256_castsi256_ps(row));
        runMax[g >> 3] = HorizontalMax8(present);
        TallyMask(t, g, mask);
    }
    t.removed += HorizontalSum8(acc);
}

// The highest of n values.
__attribute__((target("avx2"))) float MaxOfAvx2(const float* a, int n)
{
    __m256 m = _mm256_set1_ps(-3e38f);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        m = _mm256_max_ps(m, _mm256_loadu_ps(a + i));
    float best = HorizontalMax8(m);
    for (; i < n; ++i)
        best = std::max(best, a[i]);
    return best;
}

// A buffered row of a chain in one pass: the lowest level of every piece
// over its columns into z (indexed from the column iLo; room for eight past
// iHi). The same pieces and levels as the piece-by-piece path.
struct ChainRow {
    const double* xa;  // per segment: the centre's x at its ends, z at its start,
    const double* xb;  // slope, normal
    const double* za;
    const double* slope;
    const double* nx;
    const double* nz;
    const double* vx;  // per vertex: the centre
    const double* vz;
    int n;             // segments
    double dir, rho, x0, cell, invCell;
    int iLo, iHi;
};

__attribute__((target("avx2"))) inline void PieceRange(const ChainRow& r, double xa, double xb, int& ia, int& ib)
{
    ia = std::max(r.iLo, static_cast<int>(std::ceil((xa - r.x0) * r.invCell - 0.5 - 1e-9)));
    ib = std::min(r.iHi, static_cast<int>(std::floor((xb - r.x0) * r.invCell - 0.5 + 1e-9)));
}

__attribute__((target("avx2"))) void ChainRowAvx2(const ChainRow& r, float* z)
{
    const __m256 lanes = _mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i laneIdx = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 vZero = _mm256_setzero_ps(), vInf = _mm256_set1_ps(3e38f);
    const __m256 vRho = _mm256_set1_ps(static_cast<float>(r.rho));
    const __m256 vCellStep = _mm256_mul_ps(lanes, _mm256_set1_ps(static_cast<float>(r.cell)));
    float* zc = z - r.iLo;
    const double rho = r.rho;
    // The segments offset along their normals.
    for (int k = 0; k < r.n; ++k) {
        const double fa = r.xa[k] + rho * r.nx[k], fb = r.xb[k] + rho * r.nx[k];
        int ia, ib;
        PieceRange(r, std::min(fa, fb), std::max(fa, fb), ia, ib);
        if (ia > ib)
            continue;
        const float a0 =
            static_cast<float>(r.za[k] + rho * r.nz[k] + r.slope[k] * (r.x0 + (ia + 0.5) * r.cell - fa));
        const float step = static_cast<float>(r.slope[k] * r.cell);
        const __m256 vStep = _mm256_mul_ps(lanes, _mm256_set1_ps(step));
        for (int i = ia; i <= ib; i += 8) {
            const __m256 level = _mm256_add_ps(_mm256_set1_ps(a0 + static_cast<float>(i - ia) * step), vStep);
            const __m256 live = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(ib - i + 1), laneIdx));
            _mm256_storeu_ps(zc + i, _mm256_min_ps(_mm256_loadu_ps(zc + i), _mm256_blendv_ps(vInf, level, live)));
        }
    }
    // The circles about the vertices between the normals of their segments
    // (the whole half behind the first and ahead of the last).
    for (int v = 0; v <= r.n; ++v) {
        const double xv = r.vx[v];
        const double fin = v > 0 ? xv + rho * r.nx[v - 1] : xv - r.dir * rho;
        const double fout = v < r.n ? xv + rho * r.nx[v] : xv + r.dir * rho;
        int ia, ib;
        PieceRange(r, std::max(std::min(fin, fout), xv - rho), std::min(std::max(fin, fout), xv + rho), ia, ib);
        if (ia > ib)
            continue;
        const float d0 = static_cast<float>(r.x0 + (ia + 0.5) * r.cell - xv);
        const __m256 vZv = _mm256_set1_ps(static_cast<float>(r.vz[v]));
        for (int i = ia; i <= ib; i += 8) {
            // The same single-precision distances as the piece-by-piece path.
            const __m256 d = _mm256_add_ps(_mm256_set1_ps(d0 + static_cast<float>(i - ia) * static_cast<float>(r.cell)),
                                           vCellStep);
            const __m256 level = _mm256_sub_ps(
                vZv, _mm256_sqrt_ps(_mm256_max_ps(vZero, _mm256_mul_ps(_mm256_sub_ps(vRho, d), _mm256_add_ps(vRho, d)))));
            const __m256 live = _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(ib - i + 1), laneIdx));
            _mm256_storeu_ps(zc + i, _mm256_min_ps(_mm256_loadu_ps(zc + i), _mm256_blendv_ps(vInf, level, live)));
        }
    }
}
#endif

} // namespace

StockCutResult SimulationStock::CutChain(const CutterShape& tool, const double (*points)[3], int count,
                                         const ChainArc* arcs, int arcCount)
{
    StockCutResult all;
    auto add = [&](const StockCutResult& r) {
        all.removedVolume += r.removedVolume;
        all.cellsChanged += r.cellsChanged;
        all.shankHit = all.shankHit || r.shankHit;
    };
    const bool rows = !IsEmpty() && tool.radius > 0 && !tool.IsFlat() && tool.IsBall();
    const bool level = !IsEmpty() && tool.radius > 0 && tool.IsFlat();
    // Moves of a level chain cut as one region at most (a row looks only at
    // the reaches of the moves that reach it).
    constexpr int kLevelMoves = 1024;
    int arc = 0;  // the first arc not ending before point k
    for (int k = 0; k + 1 < count;) {
        if (level) {
            // The longest run of level moves from point k, not ending within an arc.
            int e = k;
            while (e + 1 < count && e - k < kLevelMoves && points[e + 1][2] == points[k][2])
                ++e;
            while (arc < arcCount && arcs[arc].last <= k)
                ++arc;
            int arcEnd = arc;
            while (arcEnd < arcCount && arcs[arcEnd].first < e) {
                if (arcs[arcEnd].last > e) {
                    // Up to the arc's end where it lies at the level, else up to its start.
                    int f = e;
                    while (f < arcs[arcEnd].last && f + 1 < count && points[f + 1][2] == points[k][2])
                        ++f;
                    if (f == arcs[arcEnd].last && arcs[arcEnd].first >= k) {
                        e = f;
                        ++arcEnd;
                    } else if (arcs[arcEnd].first > k) {
                        e = arcs[arcEnd].first;
                    }
                    break;
                }
                ++arcEnd;
            }
            // The arcs wholly within the run, from its first point.
            levelArcs_.clear();
            for (int q = arc; q < arcEnd; ++q)
                if (arcs[q].first >= k && arcs[q].last <= e) {
                    ChainArc a = arcs[q];
                    a.first -= k;
                    a.last -= k;
                    levelArcs_.push_back(a);
                }
            StockCutResult r;
            // (A single move of an arc too: its arc is cut as in any chain.)
            if ((e - k >= 2 || !levelArcs_.empty()) &&
                CutLevelChain(tool, points + k, e - k + 1, r, levelArcs_.data(), static_cast<int>(levelArcs_.size()))) {
                add(r);
                k = e;
                continue;
            }
        }
        // The longest run of moves from point k along the rows in one direction.
        int e = k;
        if (rows) {
            const double y = points[k][1];
            const double dir = points[k + 1][0] > points[k][0] ? 1.0 : -1.0;
            while (e + 1 < count && points[e + 1][1] == y && (points[e + 1][0] - points[e][0]) * dir > 1e-9 &&
                   std::isfinite(points[e + 1][0]) && std::isfinite(points[e + 1][2]) && std::isfinite(points[e][2]))
                ++e;
        }
        StockCutResult r;
        if (e - k >= 2 && CutRowChain(tool, points + k, e - k + 1, r)) {
            add(r);
            k = e;
            continue;
        }
        add(CutSegment(tool, points[k], points[k + 1]));
        ++k;
    }
    return all;
}

bool SimulationStock::CutRowChain(const CutterShape& tool, const double (*points)[3], int count,
                                  StockCutResult& result)
{
    if (!gaps_.empty())
        return false;
    const double r = tool.radius;
    const double shankRadius = tool.shankRadius > 0 ? tool.shankRadius : r;
    const bool shankTest = tool.cuttingLength > 0 && tool.length > tool.cuttingLength;
    // A narrower neck above the flutes leaves material beside it: such tools
    // cut move by move.
    if (shankTest && shankRadius < r)
        return false;
    const double y = points[0][1];
    const double dir = points[1][0] > points[0][0] ? 1.0 : -1.0;
    double zMin = std::numeric_limits<double>::infinity(), xMin = zMin, xMax = -zMin;
    for (int k = 0; k < count; ++k) {
        if (points[k][1] != y || !std::isfinite(points[k][0]) || !std::isfinite(points[k][2]))
            return false;
        if (k > 0 && !((points[k][0] - points[k - 1][0]) * dir > 1e-9))
            return false;
        zMin = std::min(zMin, points[k][2]);
        xMin = std::min(xMin, points[k][0]);
        xMax = std::max(xMax, points[k][0]);
    }
    if (boundsStale_)
        UpdateBounds();
    const double reach = std::max(r, shankRadius);
    SettleBox(xMin - reach, y - reach, xMax + reach, y + reach);
    const int j0 = std::max(0, CeilCell((y - r - y0_) / cell_ - 0.5 - 1e-9));
    const int j1 = std::min(ny_ - 1, FloorCell((y + r - y0_) / cell_ - 0.5 + 1e-9));
    const int iLo = std::max(0, CeilCell((xMin - r - x0_) / cell_ - 0.5 - 1e-9));
    const int iHi = std::min(nx_ - 1, FloorCell((xMax + r - x0_) / cell_ - 0.5 + 1e-9));
    if (j0 > j1 || iLo > iHi) {
        // Wholly off the grid; the next move starts where this chain ends.
        lastCut_ = true;
        std::copy(points[count - 1], points[count - 1] + 3, lastEnd_);
        lastRadius_ = r;
        lastCorner_ = tool.cornerRadius;
        return true;
    }
    // Material above the whole tool is left to the moves one by one (only
    // the tool's length takes it away). Where every bottom lies below the
    // lowest tip, the bottoms need not be read.
    const float above = tool.length > 0 ? static_cast<float>(zMin + tool.length) : 3e38f;
    bool chainBottomsLow = true;
    const int c0 = iLo / kChunkCells, runs = iHi / kChunkCells - c0 + 1;
    for (int j = j0; j <= j1; ++j) {
        const std::size_t row = static_cast<std::size_t>(j) * chunksX_ + c0;
        if (MaxOf(&chunkMax_[row], runs) > above)
            return false;
        chainBottomsLow = chainBottomsLow && MaxOf(&chunkBottomMax_[row], runs) < zMin - kChainTolerance;
    }

    auto& segs = chainScratch_;
    segs.resize(static_cast<std::size_t>(count - 1));
    for (int k = 0; k + 1 < count; ++k) {
        const double* a = points[k];
        const double* b = points[k + 1];
        const double dx = b[0] - a[0], dz = b[2] - a[2];
        const double len = std::sqrt(dx * dx + dz * dz);
        auto& s = segs[static_cast<std::size_t>(k)];
        s.xa = a[0];
        s.xb = b[0];
        s.za = a[2] + r;
        s.slope = dz / dx;
        // Turned a quarter towards -z: (dz, -dx) moving to +x, (-dz, dx) to -x.
        s.nx = dir * dz / len;
        s.nz = -std::fabs(dx) / len;
        s.zLow = std::min(a[2], b[2]);
    }

    const double invCell = 1 / cell_;
    const float tol = static_cast<float>(kChainTolerance);
    chainLevels_.assign(static_cast<std::size_t>(iHi - iLo + 1 + 8), 3e38f);
#if defined(ZAVEK_CHAIN_AVX2)
    // The chain's segments and vertices as arrays for the one-pass rows.
    const std::size_t ns = segs.size();
    chainArrays_.resize(8 * ns + 2);
    double* arr = chainArrays_.data();
    ChainRow fastRow{arr, arr + ns, arr + 2 * ns, arr + 3 * ns, arr + 4 * ns, arr + 5 * ns, arr + 6 * ns,
                     arr + 7 * ns + 1, static_cast<int>(ns), dir, 0, x0_, cell_, 1 / cell_, iLo, iHi};
    for (std::size_t k = 0; k < ns; ++k) {
        arr[k] = segs[k].xa;
        arr[ns + k] = segs[k].xb;
        arr[2 * ns + k] = segs[k].za;
        arr[3 * ns + k] = segs[k].slope;
        arr[4 * ns + k] = segs[k].nx;
        arr[5 * ns + k] = segs[k].nz;
        arr[6 * ns + k] = segs[k].xa;
        arr[7 * ns + 1 + k] = segs[k].za;
    }
    arr[7 * ns] = segs[ns - 1].xb;
    arr[8 * ns + 1] = segs[ns - 1].za + segs[ns - 1].slope * (segs[ns - 1].xb - segs[ns - 1].xa);
#endif
#if defined(ZAVEK_CHAIN_AVX2)
    const bool avx2 = ChainAvx2();
#endif
    double removed = 0;
    for (int j = j0; j <= j1; ++j) {
        const double w = CentreY(j) - y;
        const double rho2 = r * r - w * w;
        if (rho2 < 0)
            continue;
        const double rho = std::sqrt(rho2);
        float* tops = &top_[Index(0, j)];
        const float* bottoms = BottomRow(j);
        const float* runMax = &chunkMax_[static_cast<std::size_t>(j) * chunksX_];
        const float* runBottom = &chunkBottomMax_[static_cast<std::size_t>(j) * chunksX_];
        int changedLo = nx_, changedHi = -1;
        double rowRemoved = 0;
        const float rowMax = shankTest && !result.shankHit ? MaxOf(runMax + c0, runs) : -3e38f;
        // Where no shank can meet material in the row, the pieces gather
        // their lowest levels in a buffer and the row is lowered once;
        // else piece by piece in the moves' order, the shank looked for
        // between them.
        const bool buffered =
            !(shankTest && !result.shankHit && rowMax > static_cast<float>(zMin + tool.cuttingLength + kChainTolerance));
        // (The buffer stands at "none" between rows: the final pass of a
        // row sets it back.)
        float* zb = chainLevels_.data();
        // Lowers the columns whose centres lie in [xa, xb] to the piece:
        // the line through (xl, zl) of the slope or the circle about (xl, zl).
        auto apply = [&](double xa, double xb, bool circle, double xl, double zl, double slope, float skip) {
            const int ia = std::max(iLo, CeilCell((xa - x0_) * invCell - 0.5 - 1e-9));
            const int ib = std::min(iHi, FloorCell((xb - x0_) * invCell - 0.5 + 1e-9));
            if (ia > ib)
                return;
            // Runs wholly at or below the piece's lowest level are passed
            // over; bottoms below it need not be read.
            bool any = false, bottomsLow = true;
            for (int c = ia / kChunkCells; c <= ib / kChunkCells; ++c) {
                any = any || runMax[c] > skip;
                bottomsLow = bottomsLow && (chainBottomsLow || runBottom[c] < skip - tol);
            }
            if (!any)
                return;
            const double xi = x0_ + (ia + 0.5) * cell_;
            RowPiece piece;
            piece.circle = circle;
            piece.zc = static_cast<float>(zl);
            piece.rho = static_cast<float>(rho);
            if (circle) {
                piece.a0 = static_cast<float>(xi - xl);
                piece.step = static_cast<float>(cell_);
            } else {
                piece.a0 = static_cast<float>(zl + slope * (xi - xl));
                piece.step = static_cast<float>(slope * cell_);
            }
            if (buffered) {
#if defined(ZAVEK_CHAIN_AVX2)
                if (avx2)
                    MinPieceAvx2(piece, zb - iLo, ia, ib);
                else
#endif
                    MinPiece(piece, zb - iLo, ia, ib);
                return;
            }
            PieceTally t;
            t.lo = changedLo;
            t.hi = changedHi;
#if defined(ZAVEK_CHAIN_AVX2)
            if (avx2)
                LowerPieceAvx2(piece, tops, bottoms, ia, ib, bottomsLow, tol, t);
            else
#endif
                LowerPiece(piece, tops, bottoms, ia, ib, bottomsLow, tol, t);
            rowRemoved += t.removed;
            result.cellsChanged += t.changed;
            changedLo = t.lo;
            changedHi = t.hi;
        };
        const int n = count - 1;
        auto vertexZ = [&](int v) {
            const SimulationStock::ChainSegment& s = segs[static_cast<std::size_t>(v < n ? v : n - 1)];
            return v < n ? s.za : s.za + s.slope * (s.xb - s.xa);
        };
        auto vertexX = [&](int v) {
            return v < n ? segs[static_cast<std::size_t>(v)].xa : segs[static_cast<std::size_t>(n - 1)].xb;
        };
        // The circle about vertex v over [xa, xb] (within its reach).
        auto applyCircle = [&](int v, double xa, double xb) {
            const double xv = vertexX(v), zv = vertexZ(v);
            xa = std::max(xa, xv - rho);
            xb = std::min(xb, xv + rho);
            if (xa > xb)
                return;
            apply(xa, xb, true, xv, zv, 0, static_cast<float>(zv - rho + kChainTolerance));
        };
        // Vertex v between the normals of its segments; the first point's
        // circle behind it, the last point's ahead of it (`whole`: as the
        // last point of the chain up to v).
        auto applyVertex = [&](int v, bool whole) {
            const double xv = vertexX(v);
            const double fin = v > 0 ? xv + rho * segs[static_cast<std::size_t>(v - 1)].nx : xv - dir * rho;
            const double fout = v < n && !whole ? xv + rho * segs[static_cast<std::size_t>(v)].nx : xv + dir * rho;
            applyCircle(v, std::min(fin, fout), std::max(fin, fout));
        };
        // Material above the flutes where the shank of move k passes, looked
        // for in the columns as the moves before it left them, over the runs
        // that stand above the move's lowest tip plus the cutting length.
        auto shankMeets = [&](int k) {
            const SimulationStock::ChainSegment& s = segs[static_cast<std::size_t>(k)];
            const float level = static_cast<float>(s.zLow + tool.cuttingLength + kChainTolerance);
            if (!(rowMax > level) || std::fabs(w) > shankRadius)
                return false;
            const double half = std::sqrt(shankRadius * shankRadius - w * w);
            const int ia = std::max(0, CeilCell((std::min(s.xa, s.xb) - half - x0_) * invCell - 0.5 - 1e-9));
            const int ib = std::min(nx_ - 1, FloorCell((std::max(s.xa, s.xb) + half - x0_) * invCell - 0.5 + 1e-9));
            bool high = false;
            for (int c = ia / kChunkCells; ia <= ib && c <= ib / kChunkCells && !high; ++c)
                high = runMax[c] > level;
            if (!high)
                return false;
            if (k > 0)
                applyVertex(k, true);
            const double a[3] = {s.xa, y, s.za - r};
            const double b[3] = {s.xb, y, vertexZ(k + 1) - r};
            CutterShape shank;
            shank.radius = shankRadius;
            for (int i = ia; i <= ib; ++i) {
                const float top = tops[i];
                double tip;
                if (top > level && top > bottoms[i] && LowestToolPoint(shank, a, b, CentreX(i), CentreY(j), tip) &&
                    top > tip + tool.cuttingLength + kChainTolerance)
                    return true;
            }
            return false;
        };
#if defined(ZAVEK_CHAIN_AVX2)
        if (buffered && avx2) {
            fastRow.rho = rho;
            ChainRowAvx2(fastRow, zb);
        } else
#endif
        {
        applyVertex(0, false);
        for (int k = 0; k < n; ++k) {
            if (shankTest && !result.shankHit && shankMeets(k))
                result.shankHit = true;
            const SimulationStock::ChainSegment& s = segs[static_cast<std::size_t>(k)];
            // The segment offset by rho along its normal.
            const double fa = s.xa + rho * s.nx, fb = s.xb + rho * s.nx;
            const double zLo = std::min(s.za, vertexZ(k + 1)) + rho * s.nz;
            apply(std::min(fa, fb), std::max(fa, fb), false, fa, s.za + rho * s.nz, s.slope,
                  static_cast<float>(zLo + kChainTolerance));
            applyVertex(k + 1, false);
        }
        }
        if (buffered) {
            PieceTally t;
            t.lo = nx_;
#if defined(ZAVEK_CHAIN_AVX2)
            if (avx2)
                LowerFromBufferAvx2(tops, bottoms, zb, iLo, iHi, nx_, chainBottomsLow, tol, chunkMax_.data() + static_cast<std::size_t>(j) * chunksX_, t);
            else
#endif
                LowerFromBuffer(tops, bottoms, zb, iLo, iHi, nx_, chainBottomsLow, tol,
                                chunkMax_.data() + static_cast<std::size_t>(j) * chunksX_, kChunkCells, t);
            rowRemoved += t.removed;
            result.cellsChanged += t.changed;
            if (t.hi >= t.lo)
                MarkDirty(std::max(0, t.lo - 1), std::max(0, j - 1), std::min(nx_ - 1, t.hi + 1),
                          std::min(ny_ - 1, j + 1));
            removed += rowRemoved;
            continue;
        }
        removed += rowRemoved;
        if (changedHi >= 0) {
            for (int c = changedLo / kChunkCells; c <= changedHi / kChunkCells; ++c)
                UpdateChunk(c, j);
            MarkDirty(std::max(0, changedLo - 1), std::max(0, j - 1), std::min(nx_ - 1, changedHi + 1),
                      std::min(ny_ - 1, j + 1));
        }
    }
    result.removedVolume = removed * cell_ * cell_;
    lastCut_ = true;
    std::copy(points[count - 1], points[count - 1] + 3, lastEnd_);
    lastRadius_ = r;
    lastCorner_ = tool.cornerRadius;
    return true;
}
