#include "analysis/SimulationStock.h"
#include "analysis/SimulationSimd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "platform/os/Memory.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {
// Arrays from this size on are mapped with their pages in place.
constexpr std::size_t kMappedBytes = std::size_t(1) << 20;

// The run indices first, first + 1, ... (n of them) written to `out`.
void ListRuns(std::uint32_t* out, std::size_t n, std::uint32_t first)
{
    std::size_t k = 0;
#if defined(__SSE2__)
    __m128i v = _mm_setr_epi32(static_cast<int>(first), static_cast<int>(first + 1), static_cast<int>(first + 2),
                               static_cast<int>(first + 3));
    const __m128i four = _mm_set1_epi32(4);
    for (; k + 4 <= n; k += 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
        v = _mm_add_epi32(v, four);
    }
#endif
    for (; k < n; ++k)
        out[k] = first + static_cast<std::uint32_t>(k);
}
} // namespace

namespace {
// The tops of the last grid given back, kept for the next array of their
// size: a stock made again in the same session (the next run) takes them
// with their pages in place instead of new ones. Only a grid's tops are
// kept (the full bottoms that a flat bottom replaces go back at once: the
// process holds no more than the grid in use).
struct SpareLevels {
    void* pages = nullptr;
    std::size_t bytes = 0;
    bool taking = true;
    ~SpareLevels()
    {
        // A grid given back after this (at the process's end) goes straight back.
        zavek::os::UnmapPages(pages, bytes);
        pages = nullptr;
        taking = false;
    }
};
SpareLevels g_spare;

// Arrays freed while one lives go back to the system.
struct NoSpare {
    bool was = g_spare.taking;
    NoSpare() { g_spare.taking = false; }
    ~NoSpare() { g_spare.taking = was; }
};

// Fresh arrays mapped while one lives get their pages put in place after the
// call, beside the caller's work (the tops of a stock as given whose repeated
// rows are held level, not written: the fill and the bounds do not wait for
// them, the cuts write some of them later; the runs' bounds, which the
// bounds' pass writes after the fill).
bool g_pagesAhead = false;
struct PagesAhead {
    bool was = g_pagesAhead;
    PagesAhead() { g_pagesAhead = true; }
    ~PagesAhead() { g_pagesAhead = was; }
};
} // namespace

void* AllocateLevels(std::size_t bytes)
{
    if (bytes >= kMappedBytes) {
        if (g_spare.pages && g_spare.bytes == bytes) {
            void* p = g_spare.pages;
            g_spare.pages = nullptr;
            return p;
        }
        void* p = zavek::os::MapPages(bytes, g_pagesAhead ? zavek::os::PagePlacement::Ahead : zavek::os::PagePlacement::InPlace);
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    return ::operator new(bytes);
}

void* AllocateRunArray(std::size_t bytes)
{
    // The bounds of a stock as given are made in one pass over its rows:
    // a fault per page of them cost more than the pass.
    if (bytes >= kMappedBytes) {
        void* p = zavek::os::MapPages(bytes, g_pagesAhead ? zavek::os::PagePlacement::Ahead : zavek::os::PagePlacement::InPlace);
        if (!p)
            throw std::bad_alloc();
        return p;
    }
    return ::operator new(bytes);
}

void FreeRunArray(void* p, std::size_t bytes) noexcept
{
    if (!p)
        return;
    if (bytes >= kMappedBytes)
        zavek::os::UnmapPages(p, bytes);
    else
        ::operator delete(p);
}

void FreeLevels(void* p, std::size_t bytes) noexcept
{
    if (!p)
        return;
    if (bytes >= kMappedBytes) {
        if (!g_spare.pages && g_spare.taking) {
            g_spare.pages = p;
            g_spare.bytes = bytes;
            return;
        }
        zavek::os::UnmapPages(p, bytes);
    } else {
        ::operator delete(p);
    }
}

namespace {

constexpr double kTiny = 1e-12;
// A column counts as cut when its top drops by more than this (mm): float
// rounding of the tops stays below it.
constexpr double kChangeTolerance = 1e-4;

// The parameter range [t0, t1] of [0, 1] over which the point (wx, wy),
// given relative to the segment's start, lies within r of the moving axis
// (direction (dx, dy), squared length l2); false when it never does.
bool WithinRadius(double wx, double wy, double dx, double dy, double l2, double r, double& t0, double& t1)
{
    const double ww = wx * wx + wy * wy;
    if (l2 < kTiny) {
        if (ww > r * r)
            return false;
        t0 = 0;
        t1 = 1;
        return true;
    }
    const double wd = wx * dx + wy * dy;
    const double disc = wd * wd - l2 * (ww - r * r);
    if (disc < 0)
        return false;
    const double sq = std::sqrt(disc);
    t0 = std::max(0.0, (wd - sq) / l2);
    t1 = std::min(1.0, (wd + sq) / l2);
    return t0 <= t1;
}

// Lowest tip level over the point while it lies within r of the axis.
bool FlatLowest(double r, const double a[3], const double b[3], double cx, double cy, double& z)
{
    const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    double t0, t1;
    if (!WithinRadius(cx - a[0], cy - a[1], dx, dy, dx * dx + dy * dy, r, t0, t1))
        return false;
    z = a[2] + dz * (dz > 0 ? t0 : t1);
    return true;
}

// Lowest point of the capsule of radius r about the segment p-q (3D) over
// the vertical line through (cx, cy).
bool CapsuleLowest(double r, const double p[3], const double q[3], double cx, double cy, double& z)
{
    bool found = false;
    double best = std::numeric_limits<double>::infinity();
    for (const double* s : {p, q}) {
        const double rho2 = (cx - s[0]) * (cx - s[0]) + (cy - s[1]) * (cy - s[1]);
        if (rho2 <= r * r) {
            best = std::min(best, s[2] - std::sqrt(r * r - rho2));
            found = true;
        }
    }
    const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (len > 1e-9) {
        const double u[3] = {d[0] / len, d[1] / len, d[2] / len};
        const double denom = 1 - u[2] * u[2];
        if (denom > 1e-12) {
            const double ax = cx - p[0], ay = cy - p[1];
            const double au = ax * u[0] + ay * u[1];
            const double aa = ax * ax + ay * ay;
            const double disc = u[2] * u[2] * au * au - denom * (aa - au * au - r * r);
            if (disc >= 0) {
                const double zr = (u[2] * au - std::sqrt(disc)) / denom;
                const double s = au + zr * u[2];
                if (s >= 0 && s <= len) {
                    best = std::min(best, p[2] + zr);
                    found = true;
                }
            }
        }
    }
    if (found)
        z = best;
    return found;
}

// Height of the tool's surface above its tip at the distance rho from the
// axis (bull-nose: flat core, then the corner's quarter circle).
double ProfileHeight(const CutterShape& tool, double rho)
{
    const double core = tool.radius - tool.cornerRadius;
    if (rho <= core)
        return 0;
    const double e = std::min(rho - core, tool.cornerRadius);
    return tool.cornerRadius - std::sqrt(std::max(0.0, tool.cornerRadius * tool.cornerRadius - e * e));
}

// Bull-nose: the envelope's height over the point is convex along the move
// (a convex distance through a convex, increasing profile, plus a linear
// descent), so its minimum over the range within reach is found by a golden
// section search; level moves and plunges have closed forms.
bool BullLowest(const CutterShape& tool, const double a[3], const double b[3], double cx, double cy, double& z)
{
    const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    const double l2 = dx * dx + dy * dy;
    const double wx = cx - a[0], wy = cy - a[1];
    double t0, t1;
    if (!WithinRadius(wx, wy, dx, dy, l2, tool.radius, t0, t1))
        return false;
    auto height = [&](double t) {
        const double ex = wx - t * dx, ey = wy - t * dy;
        return a[2] + t * dz + ProfileHeight(tool, std::sqrt(ex * ex + ey * ey));
    };
    if (l2 < kTiny) {
        z = height(dz > 0 ? 0.0 : 1.0);
        return true;
    }
    if (std::fabs(dz) < 1e-12) {
        const double t = std::clamp((wx * dx + wy * dy) / l2, t0, t1);
        z = height(t);
        return true;
    }
    constexpr double kGolden = 0.6180339887498949;
    double lo = t0, hi = t1;
    double m1 = hi - kGolden * (hi - lo), m2 = lo + kGolden * (hi - lo);
    double f1 = height(m1), f2 = height(m2);
    // 1e-9 of the move's length in the parameter.
    for (int k = 0; k < 60 && hi - lo > 1e-9; ++k) {
        if (f1 < f2) {
            hi = m2;
            m2 = m1;
            f2 = f1;
            m1 = hi - kGolden * (hi - lo);
            f1 = height(m1);
        } else {
            lo = m1;
            m1 = m2;
            f1 = f2;
            m2 = lo + kGolden * (hi - lo);
            f2 = height(m2);
        }
    }
    z = std::min({f1, f2, height(t0), height(t1)});
    return true;
}


// The highest point, above (cx, cy), of the tool's body moving from a to b,
// for a point its cutting part reaches: the top of the cutting length, or of
// the whole length where the point lies within the shank's radius; very
// high for a tool without a length.
double ToolBodyTop(const CutterShape& tool, const double a[3], const double b[3], double cx, double cy)
{
    if (!(tool.length > 0))
        return 1e300;
    const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    const double l2 = dx * dx + dy * dy;
    const bool neck = tool.cuttingLength > 0 && tool.length > tool.cuttingLength;
    const double shankRadius = tool.shankRadius > 0 ? tool.shankRadius : tool.radius;
    double best = -1e300, t0, t1;
    if (WithinRadius(cx - a[0], cy - a[1], dx, dy, l2, tool.radius, t0, t1))
        best = a[2] + dz * (dz > 0 ? t1 : t0) + (neck ? tool.cuttingLength : tool.length);
    if (neck && WithinRadius(cx - a[0], cy - a[1], dx, dy, l2, shankRadius, t0, t1))
        best = std::max(best, a[2] + dz * (dz > 0 ? t1 : t0) + tool.length);
    return best;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define ZAVEK_BALL_AVX2 1
static_assert(SimulationStock::kChunkCells == 8, "the eight-wide sweeps take one run of a row at a time");
// The per-cut constants of a ball-end cut, single precision.
struct BallCut {
    float r2, pz, qz, dx, ux, uy, uz, uz2, den, invDen, len, tol, shank, step;
    bool startDone, cylinder;
    // The shank: squared radius, the move in the plane (dy, squared length
    // and its inverse), the tip's start level and rise, and how far above the
    // tip material meets it (the cutting length and the tolerance).
    float rs2 = 0, dy = 0, l2 = 0, invL2 = 0, az = 0, dz = 0, above = 0;
    // A move along the rows: the cylinder's square root is the same over a row.
    bool alongRows = false;
};

struct RowTally {
    double removed = 0;
    int changed = 0;
    int lo = 0, hi = -1;
    bool shankHit = false;
    bool deferred = false;  // runs were left to the column-by-column path
    int settled = 0;        // runs held level, not written out, that were written out
};

bool wideOff = false;

bool HasAvx2()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !wideOff;
}
// Lowers the columns cs..ce of a row (one group of eight from cs rounded
// down to a multiple of eight; the caller makes sure the group lies inside
// the row) to the ball's envelope, eight at a time. Returns the first column
// left to the column-by-column path because the shank may meet it, or ce + 1.
__attribute__((target("avx2"))) int BallColumnsAvx2(const BallCut& k, float* tops, const float* bottoms, int cs,
                                                    int ce, double axGroup0, double groupStep, float ay, float ay2,
                                                    float qy2, float skip, RowTally& t)
{
    const __m256 vr2 = _mm256_set1_ps(k.r2), vInf = _mm256_set1_ps(3e38f), vZero = _mm256_setzero_ps();
    const __m256 vTol = _mm256_set1_ps(k.tol), vShank = _mm256_set1_ps(k.shank), vSkip = _mm256_set1_ps(skip);
    const __m256 vDx = _mm256_set1_ps(k.dx), vPz = _mm256_set1_ps(k.pz), vQz = _mm256_set1_ps(k.qz);
    const __m256 vUx = _mm256_set1_ps(k.ux), vUy = _mm256_set1_ps(k.uy), vUz = _mm256_set1_ps(k.uz);
    const __m256 vUz2 = _mm256_set1_ps(k.uz2), vDen = _mm256_set1_ps(k.den), vInvDen = _mm256_set1_ps(k.invDen);
    const __m256 vLen = _mm256_set1_ps(k.len), vAy2 = _mm256_set1_ps(ay2), vQy2 = _mm256_set1_ps(qy2);
    const __m256 vAy = _mm256_set1_ps(ay);
    const float st = k.step;
    const __m256 lanes = _mm256_set_ps(7 * st, 6 * st, 5 * st, 4 * st, 3 * st, 2 * st, st, 0);
    const __m256i laneIdx = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    __m256 acc = _mm256_setzero_ps();
    int stop = ce + 1;
    const int g0 = cs & ~7;
    for (int g = g0; g <= ce; g += 8) {
        const __m256i idx = _mm256_add_epi32(_mm256_set1_epi32(g), laneIdx);
        const __m256 inRange = _mm256_castsi256_ps(_mm256_andnot_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(cs), idx), _mm256_cmpgt_epi32(idx, _mm256_set1_epi32(ce))),
            _mm256_set1_epi32(-1)));
        const __m256 top = _mm256_loadu_ps(tops + g);
        const __m256 bot = _mm256_loadu_ps(bottoms + g);
        const __m256 live = _mm256_and_ps(inRange, _mm256_and_ps(_mm256_cmp_ps(top, vSkip, _CMP_GT_OQ),
                                                                 _mm256_cmp_ps(top, bot, _CMP_GT_OQ)));
        if (!_mm256_movemask_ps(live))
            continue;
        if (_mm256_movemask_ps(_mm256_and_ps(live, _mm256_cmp_ps(top, vShank, _CMP_GT_OQ)))) {
            stop = std::max(g, cs);
            break;
        }
        const float ax0 = static_cast<float>(axGroup0 + (g - g0) * groupStep);
        const __m256 ax = _mm256_add_ps(_mm256_set1_ps(ax0), lanes);
        const __m256 rp = _mm256_add_ps(_mm256_mul_ps(ax, ax), vAy2);
        const __m256 qx = _mm256_sub_ps(ax, vDx);
        const __m256 rq = _mm256_add_ps(_mm256_mul_ps(qx, qx), vQy2);
        __m256 best = k.startDone
                          ? vInf
                          : _mm256_blendv_ps(vInf, _mm256_sub_ps(vPz, _mm256_sqrt_ps(_mm256_max_ps(_mm256_sub_ps(vr2, rp), vZero))),
                                           _mm256_cmp_ps(rp, vr2, _CMP_LE_OQ));
        best = _mm256_min_ps(best, _mm256_blendv_ps(vInf,
                                                    _mm256_sub_ps(vQz, _mm256_sqrt_ps(_mm256_max_ps(_mm256_sub_ps(vr2, rq), vZero))),
                                                    _mm256_cmp_ps(rq, vr2, _CMP_LE_OQ)));
        if (k.cylinder) {
            const __m256 au = _mm256_add_ps(_mm256_mul_ps(ax, vUx), _mm256_mul_ps(vAy, vUy));
            const __m256 disc = _mm256_sub_ps(_mm256_mul_ps(vUz2, _mm256_mul_ps(au, au)),
                                              _mm256_mul_ps(vDen, _mm256_sub_ps(_mm256_sub_ps(rp, _mm256_mul_ps(au, au)), vr2)));
            const __m256 zr =
                _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(vUz, au), _mm256_sqrt_ps(_mm256_max_ps(disc, vZero))), vInvDen);
            const __m256 sAxis = _mm256_add_ps(au, _mm256_mul_ps(zr, vUz));
            const __m256 ok = _mm256_and_ps(_mm256_cmp_ps(disc, vZero, _CMP_GE_OQ),
                                            _mm256_and_ps(_mm256_cmp_ps(sAxis, vZero, _CMP_GE_OQ),
                                                          _mm256_cmp_ps(sAxis, vLen, _CMP_LE_OQ)));
            best = _mm256_min_ps(best, _mm256_blendv_ps(vInf, _mm256_add_ps(vPz, zr), ok));
        }
        const __m256 cut = _mm256_and_ps(live, _mm256_cmp_ps(best, _mm256_sub_ps(top, vTol), _CMP_LT_OQ));
        const int mask = _mm256_movemask_ps(cut);
        if (!mask)
            continue;
        const __m256 lowered = _mm256_blendv_ps(top, _mm256_min_ps(top, _mm256_max_ps(best, bot)), cut);
        _mm256_storeu_ps(tops + g, lowered);
        acc = _mm256_add_ps(acc, _mm256_sub_ps(top, lowered));
        TallyMask(t, g, mask);
    }
    alignas(32) float sum[8];
    _mm256_store_ps(sum, acc);
    for (float v : sum)
        t.removed += v;
    return stop;
}

// Lowers the columns cutLo..cutHi of a row to the ball's envelope and looks
// for material in the shank's way over lo..hi, eight at a time in the runs of
// eight (lo rounded down to a multiple of eight, hi inside the row's last
// whole run): runs whose highest column lies at or below `skip` are passed
// over, and the shank is looked for only in runs whose highest column stands
// above `shank`. Keeps the highest column of every run it lowers.
__attribute__((target("avx2"))) void BallRowAvx2(const BallCut& k, float* tops, const float* bottoms, float* runMax,
                                                 const float* runBottom, int lo, int hi, int cutLo, int cutHi,
                                                 double axGroup0, float ay, float ay2, float qy2, float skip,
                                                 float shank, float rowRoot, float defer, const std::uint8_t* runGaps,
                                                 RowTally& t)
{
    const __m256 vRowRoot = _mm256_set1_ps(rowRoot);
    const __m256 vShankLevel = _mm256_set1_ps(k.shank), vRs2 = _mm256_set1_ps(k.rs2);
    const __m256 vDyS = _mm256_set1_ps(k.dy), vL2 = _mm256_set1_ps(k.l2), vInvL2 = _mm256_set1_ps(k.invL2);
    const __m256 vAz = _mm256_set1_ps(k.az), vDzTip = _mm256_set1_ps(k.dz), vAbove = _mm256_set1_ps(k.above);
    const __m256 vOne = _mm256_set1_ps(1.0f);
    const __m256i vCutLo = _mm256_set1_epi32(cutLo), vCutHi = _mm256_set1_epi32(cutHi);
    bool shankHit = false;
    const __m256 vLowest = _mm256_set1_ps(-3e38f);
    const float below = skip - k.tol;  // the tool's lowest level over the row
    const __m256 vr2 = _mm256_set1_ps(k.r2), vInf = _mm256_set1_ps(3e38f), vZero = _mm256_setzero_ps();
    const __m256 vTol = _mm256_set1_ps(k.tol), vSkip = _mm256_set1_ps(skip);
    const __m256 vDx = _mm256_set1_ps(k.dx), vPz = _mm256_set1_ps(k.pz), vQz = _mm256_set1_ps(k.qz);
    const __m256 vUx = _mm256_set1_ps(k.ux), vUy = _mm256_set1_ps(k.uy), vUz = _mm256_set1_ps(k.uz);
    const __m256 vUz2 = _mm256_set1_ps(k.uz2), vDen = _mm256_set1_ps(k.den), vInvDen = _mm256_set1_ps(k.invDen);
    const __m256 vLen = _mm256_set1_ps(k.len), vAy2 = _mm256_set1_ps(ay2), vQy2 = _mm256_set1_ps(qy2);
    const __m256 vAy = _mm256_set1_ps(ay);
    const float st = k.step;
    const __m256 lanes = _mm256_set_ps(7 * st, 6 * st, 5 * st, 4 * st, 3 * st, 2 * st, st, 0);
    const __m256i laneIdx = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i vLo = _mm256_set1_epi32(lo), vHi = _mm256_set1_epi32(hi);
    __m256 acc = _mm256_setzero_ps();
    const int g0 = lo & ~7;
    for (int g = g0; g <= hi; g += 8) {
        const float m = runMax[g >> 3];
        if (m <= skip)
            continue;
        if (m > defer || (runGaps && runGaps[g >> 3])) {
            // Material above the tool's body or columns with gaps.
            t.deferred = true;
            continue;
        }
        const bool shankRun = m > shank, cutRun = g + 7 >= cutLo && g <= cutHi;
        if (!shankRun && !cutRun)
            continue;
        const __m256i idx = _mm256_add_epi32(_mm256_set1_epi32(g), laneIdx);
        const __m256 top = _mm256_loadu_ps(tops + g);
        const __m256 bot = runBottom[g >> 3] < below ? vLowest : _mm256_loadu_ps(bottoms + g);
        const float ax0 = static_cast<float>(axGroup0 + (g - g0) * static_cast<double>(st));
        const __m256 ax = _mm256_add_ps(_mm256_set1_ps(ax0), lanes);
        if (shankRun && !shankHit) {
            // Material above the cutting length: the shank's lowest tip level
            // over the column, where the shank passes over it.
            const __m256 outside =
                _mm256_castsi256_ps(_mm256_or_si256(_mm256_cmpgt_epi32(vLo, idx), _mm256_cmpgt_epi32(idx, vHi)));
            const __m256 high = _mm256_andnot_ps(outside, _mm256_and_ps(_mm256_cmp_ps(top, vShankLevel, _CMP_GT_OQ),
                                                                        _mm256_cmp_ps(top, bot, _CMP_GT_OQ)));
            if (_mm256_movemask_ps(high)) {
                const __m256 ww = _mm256_add_ps(_mm256_mul_ps(ax, ax), vAy2);
                const __m256 wd = _mm256_add_ps(_mm256_mul_ps(ax, vDx), _mm256_mul_ps(vAy, vDyS));
                const __m256 disc = _mm256_sub_ps(_mm256_mul_ps(wd, wd), _mm256_mul_ps(vL2, _mm256_sub_ps(ww, vRs2)));
                const __m256 sq = _mm256_sqrt_ps(_mm256_max_ps(disc, vZero));
                const __m256 t0 = _mm256_max_ps(vZero, _mm256_mul_ps(_mm256_sub_ps(wd, sq), vInvL2));
                const __m256 t1 = _mm256_min_ps(vOne, _mm256_mul_ps(_mm256_add_ps(wd, sq), vInvL2));
                const __m256 over = _mm256_and_ps(_mm256_cmp_ps(disc, vZero, _CMP_GE_OQ), _mm256_cmp_ps(t0, t1, _CMP_LE_OQ));
                const __m256 tip = _mm256_add_ps(vAz, _mm256_mul_ps(vDzTip, k.dz > 0 ? t0 : t1));
                const __m256 hit = _mm256_and_ps(_mm256_and_ps(high, over),
                                                 _mm256_cmp_ps(top, _mm256_add_ps(tip, vAbove), _CMP_GT_OQ));
                shankHit = _mm256_movemask_ps(hit) != 0;
            }
        }
        if (!cutRun)
            continue;
        const __m256 outsideCut =
            _mm256_castsi256_ps(_mm256_or_si256(_mm256_cmpgt_epi32(vCutLo, idx), _mm256_cmpgt_epi32(idx, vCutHi)));
        const __m256 live = _mm256_andnot_ps(outsideCut, _mm256_and_ps(_mm256_cmp_ps(top, vSkip, _CMP_GT_OQ),
                                                                       _mm256_cmp_ps(top, bot, _CMP_GT_OQ)));
        if (!_mm256_movemask_ps(live))
            continue;
        const __m256 rp = _mm256_add_ps(_mm256_mul_ps(ax, ax), vAy2);
        const __m256 qx = _mm256_sub_ps(ax, vDx);
        const __m256 rq = _mm256_add_ps(_mm256_mul_ps(qx, qx), vQy2);
        __m256 best = k.startDone
                          ? vInf
                          : _mm256_blendv_ps(vInf, _mm256_sub_ps(vPz, _mm256_sqrt_ps(_mm256_max_ps(_mm256_sub_ps(vr2, rp), vZero))),
                                             _mm256_cmp_ps(rp, vr2, _CMP_LE_OQ));
        // The square roots only where a column lies within the reach.
        const __m256 inQ = _mm256_cmp_ps(rq, vr2, _CMP_LE_OQ);
        if (_mm256_movemask_ps(_mm256_and_ps(live, inQ)))
            best = _mm256_min_ps(
                best, _mm256_blendv_ps(vInf, _mm256_sub_ps(vQz, _mm256_sqrt_ps(_mm256_max_ps(_mm256_sub_ps(vr2, rq), vZero))),
                                       inQ));
        if (k.cylinder && k.alongRows) {
            // Every column of the row at the same distance from the move's line.
            if (rowRoot >= 0) {
                const __m256 au = _mm256_add_ps(_mm256_mul_ps(ax, vUx), _mm256_mul_ps(vAy, vUy));
                const __m256 zr = _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(vUz, au), vRowRoot), vInvDen);
                const __m256 sAxis = _mm256_add_ps(au, _mm256_mul_ps(zr, vUz));
                const __m256 ok =
                    _mm256_and_ps(_mm256_cmp_ps(sAxis, vZero, _CMP_GE_OQ), _mm256_cmp_ps(sAxis, vLen, _CMP_LE_OQ));
                best = _mm256_min_ps(best, _mm256_blendv_ps(vInf, _mm256_add_ps(vPz, zr), ok));
            }
        } else if (k.cylinder) {
            const __m256 au = _mm256_add_ps(_mm256_mul_ps(ax, vUx), _mm256_mul_ps(vAy, vUy));
            const __m256 disc = _mm256_sub_ps(_mm256_mul_ps(vUz2, _mm256_mul_ps(au, au)),
                                              _mm256_mul_ps(vDen, _mm256_sub_ps(_mm256_sub_ps(rp, _mm256_mul_ps(au, au)), vr2)));
            const __m256 reach = _mm256_cmp_ps(disc, vZero, _CMP_GE_OQ);
            if (_mm256_movemask_ps(_mm256_and_ps(live, reach))) {
                const __m256 zr =
                    _mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(vUz, au), _mm256_sqrt_ps(_mm256_max_ps(disc, vZero))), vInvDen);
                const __m256 sAxis = _mm256_add_ps(au, _mm256_mul_ps(zr, vUz));
                const __m256 ok = _mm256_and_ps(reach, _mm256_and_ps(_mm256_cmp_ps(sAxis, vZero, _CMP_GE_OQ),
                                                                     _mm256_cmp_ps(sAxis, vLen, _CMP_LE_OQ)));
                best = _mm256_min_ps(best, _mm256_blendv_ps(vInf, _mm256_add_ps(vPz, zr), ok));
            }
        }
        const __m256 cut = _mm256_and_ps(live, _mm256_cmp_ps(best, _mm256_sub_ps(top, vTol), _CMP_LT_OQ));
        const int mask = _mm256_movemask_ps(cut);
        if (!mask)
            continue;
        const __m256 lowered = _mm256_blendv_ps(top, _mm256_min_ps(top, _mm256_max_ps(best, bot)), cut);
        _mm256_storeu_ps(tops + g, lowered);
        acc = _mm256_add_ps(acc, _mm256_sub_ps(top, lowered));
        runMax[g >> 3] = HorizontalMax8(lowered);
        TallyMask(t, g, mask);
    }
    t.removed += HorizontalSum8(acc);
    t.shankHit = t.shankHit || shankHit;
}

// Lowers the columns lo..hi of a row to the level z (a flat end moving level
// or plunging), eight at a time in the runs of eight (hi inside the row's last
// whole run), passing over runs whose highest column lies at or below `skip`;
// keeps the highest column of every run it lowers. Material standing above
// `shank` is reported in t.shankHit. A run of eight lowered whole to z above
// its bottoms is held level (runLevel, its index from rowRun added to
// levelRuns) instead of written; a run held level is cut from its level
// alone, or written out first where the cut needs its columns.
__attribute__((target("avx2"))) void LevelRowAvx2(float z, float* tops, const float* bottoms, float* runMax,
                                                  const float* runBottom, int lo, int hi, float skip, float shank,
                                                  float tol, float defer, const std::uint8_t* runGaps,
                                                  std::uint8_t* runLevel, std::size_t rowRun,
                                                  std::vector<std::uint32_t>& levelRuns, RowTally& t)
{
    const __m256 vLowest = _mm256_set1_ps(-3e38f);
    const float zCut = z + tol;
    const __m256 vz = _mm256_set1_ps(z), vCut = _mm256_set1_ps(zCut), vShank = _mm256_set1_ps(shank);
    const __m256i laneIdx = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i vLo = _mm256_set1_epi32(lo), vHi = _mm256_set1_epi32(hi);
    __m256 acc = _mm256_setzero_ps();
    bool shankHit = false;
    // The runs above the skip level, eight runs at a time.
    const __m256 vSkip = _mm256_set1_ps(skip), vDefer = _mm256_set1_ps(defer);
    const int c1 = hi >> 3;
    for (int cb = lo >> 3; cb <= c1; cb += 8) {
    unsigned live = 0;
    if (cb + 7 <= c1) {
        const __m256 m = _mm256_loadu_ps(runMax + cb);
        const __m256 liveRuns = _mm256_cmp_ps(m, vSkip, _CMP_GT_OQ);
        live = static_cast<unsigned>(_mm256_movemask_ps(liveRuns));
        if (!live)
            continue;
        std::uint64_t level, gaps = 0;
        std::memcpy(&level, runLevel + cb, sizeof level);
        if (runGaps)
            std::memcpy(&gaps, runGaps + cb, sizeof gaps);
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        if (((level | level >> 1) & kOnes) == kOnes && !gaps && (cb << 3) >= lo && ((cb + 8) << 3) - 1 <= hi &&
            _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(runBottom + cb), vz, _CMP_LT_OQ)) == 0xFF &&
            !_mm256_movemask_ps(_mm256_cmp_ps(m, vDefer, _CMP_GT_OQ))) {
            // Eight runs held level, whole inside the cut, above their
            // bottoms: their levels alone, eight runs at a time.
            if (!shankHit && _mm256_movemask_ps(_mm256_and_ps(liveRuns, _mm256_cmp_ps(m, vShank, _CMP_GT_OQ))))
                shankHit = true;
            const __m256 cutRuns = _mm256_and_ps(liveRuns, _mm256_cmp_ps(m, vCut, _CMP_GT_OQ));
            const unsigned cm = static_cast<unsigned>(_mm256_movemask_ps(cutRuns));
            if (!cm)
                continue;
            const __m256 d = _mm256_and_ps(cutRuns, _mm256_sub_ps(m, vz));
            acc = _mm256_add_ps(acc, _mm256_set1_ps(HorizontalSum8(d)));
            _mm256_storeu_ps(runMax + cb, _mm256_blendv_ps(m, vz, cutRuns));
            if (level & (kOnes << 1))
                for (unsigned b = cm; b; b &= b - 1) {
                    const int c = cb + __builtin_ctz(b);
                    if (runLevel[c] == 2) {
                        runLevel[c] = 1;
                        levelRuns.push_back(static_cast<std::uint32_t>(rowRun + static_cast<std::size_t>(c)));
                    }
                }
            t.changed += 8 * __builtin_popcount(cm);
            t.lo = std::min(t.lo, (cb + __builtin_ctz(cm)) << 3);
            t.hi = std::max(t.hi, ((cb + 31 - __builtin_clz(cm)) << 3) + 7);
            continue;
        }
    } else {
        for (int k = 0; cb + k <= c1; ++k)
            live |= (runMax[cb + k] > skip ? 1u : 0u) << k;
    }
    for (; live; live &= live - 1) {
        const int g = (cb + __builtin_ctz(live)) << 3;
        if (runMax[g >> 3] > defer || (runGaps && runGaps[g >> 3])) {
            t.deferred = true;
            continue;
        }
        const int c = g >> 3;
        if (runLevel[c]) {
            const float m = runMax[c];
            if (g >= lo && g + 7 <= hi && runBottom[c] < z) {
                // Every column at m, above its bottom: the run's level alone.
                if (!shankHit && m > shank)
                    shankHit = true;
                if (!(m > zCut))
                    continue;
                acc = _mm256_add_ps(acc, _mm256_sub_ps(_mm256_set1_ps(m), vz));
                runMax[c] = z;
                if (runLevel[c] == 2) {
                    // Its tops no longer in place.
                    runLevel[c] = 1;
                    levelRuns.push_back(static_cast<std::uint32_t>(rowRun + static_cast<std::size_t>(c)));
                }
                t.changed += 8;
                t.lo = std::min(t.lo, g);
                t.hi = std::max(t.hi, g + 7);
                continue;
            }
            _mm256_storeu_ps(tops + g, _mm256_set1_ps(m));
            t.settled += runLevel[c] == 1;
            runLevel[c] = 0;
        }
        // Lanes outside lo..hi only in the first and the last run.
        __m256 outside = _mm256_setzero_ps();
        if (g < lo || g + 7 > hi) {
            const __m256i idx = _mm256_add_epi32(_mm256_set1_epi32(g), laneIdx);
            outside = _mm256_castsi256_ps(_mm256_or_si256(_mm256_cmpgt_epi32(vLo, idx), _mm256_cmpgt_epi32(idx, vHi)));
        }
        const __m256 top = _mm256_loadu_ps(tops + g);
        const __m256 bot = runBottom[g >> 3] < z ? vLowest : _mm256_loadu_ps(bottoms + g);
        if (!shankHit && runMax[g >> 3] > shank)
            shankHit = _mm256_movemask_ps(_mm256_andnot_ps(outside, _mm256_and_ps(_mm256_cmp_ps(top, vShank, _CMP_GT_OQ),
                                                                                  _mm256_cmp_ps(top, bot, _CMP_GT_OQ)))) != 0;
        const __m256 cut = _mm256_andnot_ps(outside, _mm256_cmp_ps(top, vCut, _CMP_GT_OQ));
        const __m256 lowered = _mm256_blendv_ps(top, _mm256_min_ps(top, _mm256_max_ps(vz, bot)), cut);
        const int mask = _mm256_movemask_ps(_mm256_cmp_ps(lowered, top, _CMP_NEQ_UQ));
        if (!mask)
            continue;
        acc = _mm256_add_ps(acc, _mm256_sub_ps(top, lowered));
        if (mask == 0xFF && runBottom[g >> 3] < z) {
            // The whole run now stands at the level: held level, not written.
            runMax[g >> 3] = z;
            runLevel[c] = 1;
            levelRuns.push_back(static_cast<std::uint32_t>(rowRun + static_cast<std::size_t>(c)));
        } else {
            _mm256_storeu_ps(tops + g, lowered);
            runMax[g >> 3] = HorizontalMax8(lowered);
        }
        TallyMask(t, g, mask);
    }
    }
    t.removed += HorizontalSum8(acc);
    t.shankHit = t.shankHit || shankHit;
}
#endif
} // namespace

// Whether the eight-wide paths may run (the processor has them and they are
// not switched off); for the chains' rows too.
bool SimulationStockWideColumns()
{
#if defined(ZAVEK_BALL_AVX2)
    return HasAvx2();
#else
    return false;
#endif
}

bool SimulationStock::UseWideColumns(bool on)
{
#if defined(ZAVEK_BALL_AVX2)
    const bool was = !wideOff;
    wideOff = !on;
    return was;
#else
    (void)on;
    return false;
#endif
}

bool LowestToolPoint(const CutterShape& tool, const double a[3], const double b[3], double cx, double cy, double& z)
{
    if (!(tool.radius > 0))
        return false;
    if (tool.IsFlat())
        return FlatLowest(tool.radius, a, b, cx, cy, z);
    if (tool.IsBall()) {
        const double r = tool.radius;
        const double p[3] = {a[0], a[1], a[2] + r}, q[3] = {b[0], b[1], b[2] + r};
        return CapsuleLowest(r, p, q, cx, cy, z);
    }
    return BullLowest(tool, a, b, cx, cy, z);
}

bool SimulationStock::Layout(double x0, double y0, int nx, int ny, double cell, std::size_t maxCells)
{
    Clear();
    if (nx <= 0 || ny <= 0 || !(cell > 0))
        return false;
    if (static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny) > maxCells)
        return false;
    // The runs of eight are listed by 32-bit indices.
    if ((static_cast<std::size_t>(nx) + kChunkCells - 1) / kChunkCells * static_cast<std::size_t>(ny) > 0xFFFFFFFFu)
        return false;
    x0_ = x0;
    y0_ = y0;
    nx_ = nx;
    ny_ = ny;
    cell_ = cell;
    dirty_.assign(static_cast<std::size_t>(TilesX()) * TilesY(), 0);
    markedTj_ = -1;
    return true;
}

bool SimulationStock::Init(double x0, double y0, int nx, int ny, double cell, std::size_t maxCells, bool clear)
{
    if (!Layout(x0, y0, nx, ny, cell, maxCells))
        return false;
    const std::size_t cells = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
    if (clear) {
        top_.assign(cells, 0.0f);
        bottom_.assign(cells, 0.0f);
    } else {
        top_.resize(cells);
        bottom_.resize(cells);
    }
    return true;
}

bool SimulationStock::InitOnLevel(double x0, double y0, int nx, int ny, double cell, float bottom, std::size_t maxCells)
{
    if (!Layout(x0, y0, nx, ny, cell, maxCells))
        return false;
    top_.resize(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    bottom_.assign(static_cast<std::size_t>(nx) + kRowPad, bottom);
    bottomUniform_ = true;
    return true;
}

bool SimulationStock::InitForBottomRows(double x0, double y0, int nx, int ny, double cell, std::size_t maxCells)
{
    if (!Layout(x0, y0, nx, ny, cell, maxCells))
        return false;
    const PagesAhead rowsTold;
    // The runs' highest tops and bottoms first: the bounds' pass writes them
    // all right after the fill, so their pages are put in place before the
    // tops', of which the cuts write a part later.
    const std::size_t runs = (static_cast<std::size_t>(nx) + kChunkCells - 1) / kChunkCells * static_cast<std::size_t>(ny);
    chunkMax_.reserve(runs);
    chunkBottomMax_.reserve(runs);
    top_.resize(static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny));
    return true;
}

void SimulationStock::SetBottomRows(int j0, int j1, const float* bottoms)
{
    j0 = std::max(j0, 0);
    j1 = std::min(j1, ny_);
    if (j0 >= j1 || !bottoms)
        return;
    const std::size_t nx = static_cast<std::size_t>(nx_), count = nx * static_cast<std::size_t>(j1 - j0);
    // Bit for bit one level: the first value, or the level kept (a row of
    // it, against which every row is compared).
    bool same = bottom_.empty() || bottomUniform_;
    const float* level = bottom_.empty() ? bottoms : bottom_.data();
    if (same && bottom_.empty())
        for (std::size_t i = 1; i < nx && same; ++i)
            same = std::memcmp(bottoms + i, bottoms, sizeof(float)) == 0;
    for (std::size_t k = 0; k < count && same; k += nx)
        same = std::memcmp(bottoms + k, level, nx * sizeof(float)) == 0;
    if (same) {
        if (bottom_.empty()) {
            bottom_.assign(nx + kRowPad, bottoms[0]);
            bottomUniform_ = true;
        }
        return;
    }
    if (bottom_.empty()) {
        // The rows not given yet come later.
        bottom_.resize(nx * static_cast<std::size_t>(ny_));
        bottomUniform_ = false;
    }
    ExpandBottoms();
    std::copy_n(bottoms, count, bottom_.begin() + static_cast<std::ptrdiff_t>(nx * static_cast<std::size_t>(j0)));
    boundsStale_ = true;
}

void SimulationStock::SetBottomRows(int j0, int j1, const float* bottoms, const std::uint8_t* repeats)
{
    if (!repeats) {
        SetBottomRows(j0, j1, bottoms);
        return;
    }
    const std::size_t nx = static_cast<std::size_t>(nx_);
    const int first = std::max(j0, 0), last = std::min(j1, ny_);
    for (int j = first; j < last;) {
        if (repeats[j - j0] && j > 0 && !bottom_.empty()) {
            // One level kept: the row before is that level, so is this one.
            if (!bottomUniform_)
                std::copy_n(bottom_.begin() + static_cast<std::ptrdiff_t>(nx * static_cast<std::size_t>(j - 1)), nx,
                            bottom_.begin() + static_cast<std::ptrdiff_t>(nx * static_cast<std::size_t>(j)));
            ++j;
            continue;
        }
        // The rows given, up to the next one told repeated.
        int end = j + 1;
        while (end < last && !repeats[end - j0])
            ++end;
        SetBottomRows(j, end, bottoms + nx * static_cast<std::size_t>(j - j0));
        j = end;
    }
}

void SimulationStock::CompactBottoms()
{
    if (bottomUniform_ || bottom_.empty())
        return;
    // Bit for bit: the first row all one level, every row the first row.
    std::uint32_t first;
    std::memcpy(&first, bottom_.data(), sizeof first);
    const std::size_t nx = static_cast<std::size_t>(nx_);
    for (std::size_t i = 0; i < nx; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, bottom_.data() + i, sizeof bits);
        if (bits != first)
            return;
    }
    for (std::size_t k = nx; k + nx <= bottom_.size(); k += nx)
        if (std::memcmp(bottom_.data() + k, bottom_.data(), nx * sizeof(float)) != 0)
            return;
    ColumnLevels row(static_cast<std::size_t>(nx_) + kRowPad, bottom_[0]);
    bottom_.swap(row);
    bottomUniform_ = true;
    const NoSpare full;
    row = ColumnLevels();
}

void SimulationStock::ExpandBottoms()
{
    if (!bottomUniform_)
        return;
    ColumnLevels full(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_));
    std::fill(full.begin(), full.end(), bottom_[0]);
    bottom_.swap(full);
    bottomUniform_ = false;
}

void SimulationStock::Clear()
{
    lastCut_ = false;
    bottomUniform_ = false;
    nx_ = ny_ = 0;
    cell_ = 0;
    top_.clear();
    top_.shrink_to_fit();
    bottom_.clear();
    bottom_.shrink_to_fit();
    dirty_.clear();
    dirtyList_.clear();
    markedTj_ = -1;
    chunkMax_.clear();
    chunkMax_.shrink_to_fit();
    chunkBottomMax_.clear();
    chunkBottomMax_.shrink_to_fit();
    gaps_.clear();
    runGaps_.clear();
    runGaps_.shrink_to_fit();
    runLevel_.clear();
    runLevel_.shrink_to_fit();
    levelMarked_ = false;
    tileMax_.clear();
    tileMax_.shrink_to_fit();
    levelRuns_.clear();
    levelRuns_.shrink_to_fit();
    staleLevelRuns_ = 0;
    boundsStale_ = true;
}

void SimulationStock::SettleRun(std::size_t run) const
{
    if (run >= runLevel_.size() || !runLevel_[run])
        return;
    const bool written = runLevel_[run] == 2;
    runLevel_[run] = 0;
    if (written)
        return;
    ++staleLevelRuns_;
    std::fill_n(&top_[RunStart(run)], kChunkCells, chunkMax_[run]);
}

void SimulationStock::SettleBox(double x0, double y0, double x1, double y1) const
{
    if ((levelRuns_.empty() && !levelMarked_) || runLevel_.empty())
        return;
    const double u0 = (x0 - x0_) / cell_ - 1.5, u1 = (x1 - x0_) / cell_ + 0.5;
    const double v0 = (y0 - y0_) / cell_ - 1.5, v1 = (y1 - y0_) / cell_ + 0.5;
    if (!(u1 >= 0 && v1 >= 0 && u0 < nx_ && v0 < ny_))
        return;
    const int i0 = static_cast<int>(std::max(0.0, u0)), i1 = static_cast<int>(std::min(nx_ - 1.0, u1));
    const int j0 = static_cast<int>(std::max(0.0, v0)), j1 = static_cast<int>(std::min(ny_ - 1.0, v1));
    const int c0 = i0 / kChunkCells, n = i1 / kChunkCells - c0 + 1;
    for (int j = j0; j <= j1; ++j) {
        const std::size_t row = static_cast<std::size_t>(j) * chunksX_ + c0;
        std::uint8_t* level = &runLevel_[row];
        for (int c = 0; c < n && !levelRuns_.empty(); ++c)
            if (level[c] == 1) {
                std::fill_n(&top_[Index((c0 + c) * kChunkCells, j)], kChunkCells, chunkMax_[row + c]);
                ++staleLevelRuns_;
            }
        std::memset(level, 0, static_cast<std::size_t>(n));
    }
}

void SimulationStock::WriteOutLevelRuns() const
{
    // Rows of whole runs: a run's first column is eight times its index.
    const bool wholeRuns = nx_ % kChunkCells == 0;
    for (const std::uint32_t run : levelRuns_) {
        if (run >= runLevel_.size() || runLevel_[run] != 1)
            continue;
        const std::size_t k = wholeRuns ? run * kChunkCells : RunStart(run);
        std::fill_n(&top_[k], kChunkCells, chunkMax_[run]);
        runLevel_[run] = 2;
        levelMarked_ = true;
    }
    levelRuns_.clear();
    staleLevelRuns_ = 0;
}

void SimulationStock::CopyTops(int i0, int j0, int i1, int j1, float* out, std::size_t stride) const
{
    i0 = std::max(i0, 0);
    j0 = std::max(j0, 0);
    i1 = std::min(i1, nx_);
    j1 = std::min(j1, ny_);
    if (i0 >= i1 || j0 >= j1)
        return;
    // Runs flagged 1 are listed: without the list every top is in place.
    const bool held = !levelRuns_.empty() && !runLevel_.empty();
    const std::size_t width = static_cast<std::size_t>(i1 - i0);
    for (int j = j0; j < j1; ++j) {
        float* o = out + static_cast<std::size_t>(j - j0) * stride;
        const float* t = &top_[Index(0, j)];
        if (!held) {
            std::memcpy(o, t + i0, width * sizeof(float));
            continue;
        }
        // A run held level gives its level: its tops in the grid are not
        // read at all (their lines are mostly not in the cache).
        const std::uint8_t* flags = runLevel_.data() + static_cast<std::size_t>(j) * chunksX_;
        const float* levels = chunkMax_.data() + static_cast<std::size_t>(j) * chunksX_;
        auto part = [&](int a, int b) {  // columns a..b-1 of one run
            const int c = a / kChunkCells;
            for (int i = a; i < b; ++i)
                o[i - i0] = flags[c] == 1 ? levels[c] : t[i];
        };
        int i = i0;
        if (i % kChunkCells) {
            const int e = std::min(i1, (i / kChunkCells + 1) * kChunkCells);
            part(i, e);
            i = e;
        }
        for (; i + kChunkCells <= i1; i += kChunkCells) {
            const int c = i / kChunkCells;
            float* to = o + (i - i0);
#if defined(__SSE2__)
            if (flags[c] == 1) {
                const __m128 v = _mm_set1_ps(levels[c]);
                _mm_storeu_ps(to, v);
                _mm_storeu_ps(to + 4, v);
            } else {
                _mm_storeu_ps(to, _mm_loadu_ps(t + i));
                _mm_storeu_ps(to + 4, _mm_loadu_ps(t + i + 4));
            }
#else
            part(i, i + kChunkCells);
#endif
        }
        if (i < i1)
            part(i, i1);
    }
}

void SimulationStock::DropWrittenLevelRuns() const
{
    // Only once at least half the list is written out or settled: each run
    // is passed over a bounded number of times, not once every refresh.
    if (2 * staleLevelRuns_ < levelRuns_.size())
        return;
    staleLevelRuns_ = 0;
    levelRuns_.erase(std::remove_if(levelRuns_.begin(), levelRuns_.end(),
                                    [&](std::uint32_t run) { return run >= runLevel_.size() || runLevel_[run] != 1; }),
                     levelRuns_.end());
}

void SimulationStock::SettleAll() const
{
    for (const std::uint32_t run : levelRuns_)
        SettleRun(run);
    levelRuns_.clear();
    staleLevelRuns_ = 0;
    if (levelMarked_) {
        std::fill(runLevel_.begin(), runLevel_.end(), 0);
        levelMarked_ = false;
    }
}

void SimulationStock::SetColumn(int i, int j, float bottom, float top)
{
    Settle();
    const std::size_t k = Index(i, j);
    gaps_.erase(k);
    if (bottomUniform_ && !(bottom == bottom_[0] && std::signbit(bottom) == std::signbit(bottom_[0])))
        ExpandBottoms();
    bottom_[bottomUniform_ ? 0 : k] = bottom;
    top_[k] = top;
    // The neighbours' walls towards the column change with it.
    MarkDirty(std::max(0, i - 1), std::max(0, j - 1), std::min(nx_ - 1, i + 1), std::min(ny_ - 1, j + 1));
    boundsStale_ = true;
    lastCut_ = false;
}

namespace {

// The highest of every run of eight values of a row of n (the last run
// may be shorter) into runs; with `level`, 2 for every whole run whose
// values are all equal and 0 for the others, and whether there is any.
bool RunMaxima(const float* v, int n, float* runs, std::uint8_t* level = nullptr)
{
    const int whole = n / 8;
    bool any = false;
    for (int c = 0; c < whole; ++c) {
        const float* p = v + 8 * c;
        // Pairwise, so that the maxima do not wait on one another.
        const float a = std::max(std::max(p[0], p[1]), std::max(p[2], p[3]));
        const float b = std::max(std::max(p[4], p[5]), std::max(p[6], p[7]));
        runs[c] = std::max(a, b);
        if (level) {
            const float lo = std::min(std::min(std::min(p[0], p[1]), std::min(p[2], p[3])),
                                      std::min(std::min(p[4], p[5]), std::min(p[6], p[7])));
            const bool same = lo == runs[c];
            level[c] = same ? 2 : 0;
            any |= same;
        }
    }
    if (whole * 8 < n) {
        float m = -std::numeric_limits<float>::infinity();
        for (int i = whole * 8; i < n; ++i)
            m = std::max(m, v[i]);
        runs[whole] = m;
    }
    return any;
}

} // namespace

void SimulationStock::UpdateBounds(std::vector<std::uint8_t>* rowRepeats, const std::vector<std::uint8_t>* knownRepeats)
{
    static_assert(kChunkCells == 8, "runs of eight");
    Settle();
    chunksX_ = (nx_ + kChunkCells - 1) / kChunkCells;
    chunkMax_.resize(static_cast<std::size_t>(chunksX_) * ny_);
    chunkBottomMax_.resize(static_cast<std::size_t>(chunksX_) * ny_);
    runGaps_.resize(chunkMax_.size());
    std::fill(runGaps_.begin(), runGaps_.end(), std::uint8_t(0));
    runLevel_.resize(chunkMax_.size());
    std::fill(runLevel_.begin(), runLevel_.end(), std::uint8_t(0));
    // The levels of a pocket list a good part of the runs, some of them
    // twice (held level again after they were written out): the list's room
    // for two entries a run is taken at once, its pages coming in only as it
    // fills, rather than copied over at every doubling.
    if (levelRuns_.capacity() < 2 * runLevel_.size())
        levelRuns_.reserve(2 * runLevel_.size());
    tileMax_.assign(static_cast<std::size_t>(TilesX()) * TilesY(), std::numeric_limits<float>::infinity());
    // A row equal to the one before it, bit for bit, takes its bounds (a
    // stock as given repeats its rows): a comparison instead of the maxima.
    const std::size_t rowBytes = static_cast<std::size_t>(nx_) * sizeof(float);
    const auto runs = static_cast<std::ptrdiff_t>(chunksX_);
    if (rowRepeats)
        rowRepeats->assign(static_cast<std::size_t>(ny_), 0);
    if (knownRepeats && knownRepeats->size() != static_cast<std::size_t>(ny_))
        knownRepeats = nullptr;
    // Whether every top of the row before is in place (a row known to repeat
    // has only those of its runs that are not level).
    bool lastInPlace = true;
    for (int j = 0; j < ny_; ++j) {
        const std::size_t row = static_cast<std::size_t>(j) * chunksX_;
        const float* b = BottomRow(j);
        const bool known = j > 0 && knownRepeats && (*knownRepeats)[static_cast<std::size_t>(j)];
        const bool bottomsRepeat =
            j > 0 && (known || b == BottomRow(j - 1) || std::memcmp(b, BottomRow(j - 1), rowBytes) == 0);
        if (bottomsRepeat)
            std::copy_n(chunkBottomMax_.begin() + static_cast<std::ptrdiff_t>(row) - runs, runs,
                        chunkBottomMax_.begin() + static_cast<std::ptrdiff_t>(row));
        else
            RunMaxima(b, nx_, &chunkBottomMax_[row]);
        float* t = &top_[Index(0, j)];
        if (known) {
            // Its tops need not be in place: the runs held level in the row
            // before are held level here, their tops not written (listed as
            // the cuts list theirs); the others' tops are the row before's.
            if (rowRepeats)
                (*rowRepeats)[static_cast<std::size_t>(j)] = 1;
            std::copy_n(chunkMax_.begin() + static_cast<std::ptrdiff_t>(row) - runs, runs,
                        chunkMax_.begin() + static_cast<std::ptrdiff_t>(row));
            // Stretch by stretch of runs alike in the row before (a box's
            // rows are one stretch of level runs).
            const std::uint8_t* before = &runLevel_[row - static_cast<std::size_t>(runs)];
            std::uint8_t* here = &runLevel_[row];
            for (std::ptrdiff_t c = 0; c < runs;) {
                std::ptrdiff_t e = c + 1;
                const bool level = before[c] != 0;
                while (e < runs && (before[e] != 0) == level)
                    ++e;
                if (level) {
                    std::memset(here + c, 1, static_cast<std::size_t>(e - c));
                    const std::size_t at = levelRuns_.size();
                    levelRuns_.resize(at + static_cast<std::size_t>(e - c));
                    ListRuns(levelRuns_.data() + at, static_cast<std::size_t>(e - c),
                             static_cast<std::uint32_t>(row + static_cast<std::size_t>(c)));
                } else {
                    const int i = static_cast<int>(c) * kChunkCells, n = std::min(static_cast<int>(e) * kChunkCells, nx_) - i;
                    std::copy_n(t - nx_ + i, n, t + i);
                }
                c = e;
            }
            lastInPlace = false;
            continue;
        }
        bool repeats = j > 0 && lastInPlace && std::memcmp(t, t - nx_, rowBytes) == 0;
        if (j > 0 && !lastInPlace) {
            // The row before as its runs give it: a run held level all at
            // its level, the others' tops in place.
            repeats = true;
            for (std::ptrdiff_t c = 0; c < runs && repeats; ++c) {
                const std::size_t before = row + static_cast<std::size_t>(c) - static_cast<std::size_t>(runs);
                const int i = static_cast<int>(c) * kChunkCells, n = std::min(kChunkCells, nx_ - i);
                if (runLevel_[before] != 1) {
                    repeats = std::memcmp(t + i, t - nx_ + i, static_cast<std::size_t>(n) * sizeof(float)) == 0;
                    continue;
                }
                for (int k = 0; k < n && repeats; ++k)
                    repeats = std::memcmp(t + i + k, &chunkMax_[before], sizeof(float)) == 0;
            }
        }
        const bool afterKnown = !lastInPlace;
        lastInPlace = true;
        if (repeats) {
            if (rowRepeats && bottomsRepeat)
                (*rowRepeats)[static_cast<std::size_t>(j)] = 1;
            std::copy_n(chunkMax_.begin() + static_cast<std::ptrdiff_t>(row) - runs, runs,
                        chunkMax_.begin() + static_cast<std::ptrdiff_t>(row));
            std::copy_n(runLevel_.begin() + static_cast<std::ptrdiff_t>(row) - runs, runs,
                        runLevel_.begin() + static_cast<std::ptrdiff_t>(row));
            // This row's tops are in place.
            if (afterKnown)
                for (std::ptrdiff_t c = 0; c < runs; ++c)
                    if (runLevel_[row + static_cast<std::size_t>(c)]) {
                        runLevel_[row + static_cast<std::size_t>(c)] = 2;
                        levelMarked_ = true;
                    }
            continue;
        }
        // Whole runs whose tops are all equal are held level, their tops in place.
        if (RunMaxima(t, nx_, &chunkMax_[row], &runLevel_[row]))
            levelMarked_ = true;
    }
    for (const auto& g : gaps_)
        runGaps_[g.first / nx_ * chunksX_ + g.first % nx_ / kChunkCells] = 1;
    boundsStale_ = false;
}

bool SimulationStock::LevelOver(int i0, int j0, int i1, int j1, float& top) const
{
    if (boundsStale_ || runLevel_.empty() || i0 < 0 || j0 < 0 || i1 > nx_ || j1 > ny_ || i0 >= i1 || j0 >= j1)
        return false;
    const int c0 = i0 / kChunkCells, c1 = (i1 - 1) / kChunkCells;
    // Only whole runs are ever held level.
    if ((c1 + 1) * kChunkCells > nx_)
        return false;
    const std::size_t n = static_cast<std::size_t>(c1 - c0 + 1);
    // Every run held level, without gaps, at the first run's level, bit for
    // bit (a tile's rows are a few runs each: compared in place).
    std::uint32_t level;
    std::memcpy(&level, &chunkMax_[static_cast<std::size_t>(j0) * chunksX_ + c0], sizeof level);
    const bool anyGaps = !runGaps_.empty();
    for (int j = j0; j < j1; ++j) {
        const std::size_t row = static_cast<std::size_t>(j) * chunksX_ + c0;
        const std::uint8_t* held = &runLevel_[row];
        const std::uint8_t* gaps = anyGaps ? &runGaps_[row] : nullptr;
        const float* runs = &chunkMax_[row];
        unsigned differ = 0;
        for (std::size_t c = 0; c < n; ++c) {
            std::uint32_t v;
            std::memcpy(&v, runs + c, sizeof v);
            differ |= (v ^ level) | (held[c] == 0) | (gaps && gaps[c] == 1);
        }
        if (differ)
            return false;
    }
    std::memcpy(&top, &level, sizeof top);
    return true;
}

bool SimulationStock::StandsAt(int i0, int j0, int i1, int j1, float& top) const
{
    i0 = std::max(i0, 0);
    j0 = std::max(j0, 0);
    i1 = std::min(i1, nx_);
    j1 = std::min(j1, ny_);
    if (i0 >= i1 || j0 >= j1)
        return false;
    std::uint32_t level;
    auto same = [&](const float* values, int n) {
        std::uint32_t differ = 0;
        for (int k = 0; k < n; ++k) {
            std::uint32_t v;
            std::memcpy(&v, values + k, sizeof v);
            differ |= v ^ level;
        }
        return differ == 0;
    };
    if (boundsStale_ || runLevel_.empty()) {
        // No bounds to go by: the columns themselves.
        SettleForRead();
        std::memcpy(&level, &top_[Index(i0, j0)], sizeof level);
        for (int j = j0; j < j1; ++j)
            if (!same(&top_[Index(i0, j)], i1 - i0))
                return false;
        if (!gaps_.empty())
            for (int j = j0; j < j1; ++j)
                for (int i = i0; i < i1; ++i)
                    if (gaps_.count(Index(i, j)))
                        return false;
        std::memcpy(&top, &level, sizeof top);
        return true;
    }
    const int c0 = i0 / kChunkCells, c1 = (i1 - 1) / kChunkCells;
    const bool anyGaps = !gaps_.empty();
    if (anyGaps && runGaps_.empty())
        return false;
    // Every column at the level stands at its run's highest top.
    std::memcpy(&level, &chunkMax_[static_cast<std::size_t>(j0) * chunksX_ + c0], sizeof level);
#if defined(__SSE2__)
    if (c1 - c0 + 1 == 4 && c0 * kChunkCells == i0 && i1 == (c1 + 1) * kChunkCells) {
        // Four whole runs a row (a tile's width): their highest tops, flags
        // and gaps compared at once, the columns of the runs not held level
        // eight at a time.
        const __m128i wanted = _mm_set1_epi32(static_cast<int>(level));
        // Each row's maxima and flags lie on lines of their own, rarely in
        // the cache: all of them asked for before the first is compared.
        for (int j = j0 + 1; j < j1; ++j) {
            const std::size_t row = static_cast<std::size_t>(j) * chunksX_ + c0;
            __builtin_prefetch(&chunkMax_[row]);
            __builtin_prefetch(&runLevel_[row]);
        }
        for (int j = j0; j < j1; ++j) {
            const std::size_t row = static_cast<std::size_t>(j) * chunksX_ + c0;
            const __m128i maxima = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&chunkMax_[row]));
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(maxima, wanted)) != 0xFFFF)
                return false;
            std::uint32_t held, gapped = 0;
            std::memcpy(&held, &runLevel_[row], sizeof held);
            if (anyGaps)
                std::memcpy(&gapped, &runGaps_[row], sizeof gapped);
            if (gapped & 0x01010101u)
                return false;
            for (int c = 0; c < 4; ++c) {
                if ((held >> (8 * c)) & 0xFF)
                    continue;
                const auto* at = reinterpret_cast<const __m128i*>(&top_[Index(i0 + c * kChunkCells, j)]);
                const __m128i eq = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(at), wanted),
                                                 _mm_cmpeq_epi32(_mm_loadu_si128(at + 1), wanted));
                if (_mm_movemask_epi8(eq) != 0xFFFF)
                    return false;
            }
        }
        std::memcpy(&top, &level, sizeof top);
        return true;
    }
#endif
    for (int j = j0; j < j1; ++j) {
        const std::size_t row = static_cast<std::size_t>(j) * chunksX_;
        for (int c = c0; c <= c1; ++c) {
            std::uint32_t v;
            std::memcpy(&v, &chunkMax_[row + c], sizeof v);
            if (v != level || (anyGaps && runGaps_[row + c] == 1))
                return false;
        }
    }
    for (int j = j0; j < j1; ++j) {
        const std::size_t row = static_cast<std::size_t>(j) * chunksX_;
        for (int c = c0; c <= c1; ++c) {
            if (runLevel_[row + c] != 0)
                continue;
            const int a = std::max(i0, c * kChunkCells), b = std::min(i1, (c + 1) * kChunkCells);
#if defined(__SSE2__)
            if (b - a == kChunkCells) {
                // A whole run: eight columns in two compares.
                const __m128i wanted = _mm_set1_epi32(static_cast<int>(level));
                const auto* at = reinterpret_cast<const __m128i*>(&top_[Index(a, j)]);
                const __m128i eq = _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(at), wanted),
                                                 _mm_cmpeq_epi32(_mm_loadu_si128(at + 1), wanted));
                if (_mm_movemask_epi8(eq) != 0xFFFF)
                    return false;
                continue;
            }
#endif
            if (!same(&top_[Index(a, j)], b - a))
                return false;
        }
    }
    std::memcpy(&top, &level, sizeof top);
    return true;
}

void SimulationStock::TilesStandAt(int tj, const std::uint8_t* wanted, float* tops, std::uint8_t* stands) const
{
    constexpr int kRunsPerTile = kTileCells / kChunkCells;
    const int tilesX = TilesX();
    const int j0 = tj * kTileCells, j1 = std::min(ny_, j0 + kTileCells);
    // The tiles followed together, with the level of their first run.
    static thread_local std::vector<std::pair<int, std::uint32_t>> open;
    open.clear();
    const bool bounds = !boundsStale_ && !runLevel_.empty() && (gaps_.empty() || !runGaps_.empty());
    for (int ti = 0; ti < tilesX; ++ti) {
        stands[ti] = 0;
        tops[ti] = 0;
        if (!wanted[ti])
            continue;
        const int i0 = ti * kTileCells, i1 = std::min(nx_, i0 + kTileCells);
        if (!bounds || i1 - i0 != kTileCells || j0 >= j1) {
            float top = 0;
            stands[ti] = StandsAt(i0, j0, i1, j1, top) ? 1 : 0;
            tops[ti] = stands[ti] ? top : 0.0f;
            continue;
        }
        std::uint32_t level;
        std::memcpy(&level, &chunkMax_[static_cast<std::size_t>(j0) * chunksX_ + ti * kRunsPerTile], sizeof level);
        open.emplace_back(ti, level);
    }
    const bool anyGaps = !gaps_.empty();
    for (int j = j0; j < j1 && !open.empty(); ++j) {
        const std::size_t row = static_cast<std::size_t>(j) * chunksX_;
        const float* rowTops = &top_[Index(0, j)];
        std::size_t kept = 0;
        for (const auto& tile : open) {
            const std::size_t c0 = row + static_cast<std::size_t>(tile.first) * kRunsPerTile;
            const std::uint32_t level = tile.second;
            // As StandsAt: every run's highest top at the level, no gaps, the
            // columns of the runs not held level at it too.
            std::uint32_t held, gapped = 0, differ = 0;
            std::memcpy(&held, &runLevel_[c0], sizeof held);
            if (anyGaps)
                std::memcpy(&gapped, &runGaps_[c0], sizeof gapped);
#if defined(__SSE2__)
            const __m128i wanted = _mm_set1_epi32(static_cast<int>(level));
            differ = _mm_movemask_epi8(_mm_cmpeq_epi32(
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(&chunkMax_[c0])), wanted)) != 0xFFFF;
#else
            for (int c = 0; c < kRunsPerTile; ++c) {
                std::uint32_t v;
                std::memcpy(&v, &chunkMax_[c0 + c], sizeof v);
                differ |= v ^ level;
            }
#endif
            differ |= gapped & 0x01010101u;
            // Runs all held level (no flag byte 0) need no columns read.
            const bool allHeld = ((held - 0x01010101u) & ~held & 0x80808080u) == 0;
            for (int c = 0; c < kRunsPerTile && !differ && !allHeld; ++c) {
                if ((held >> (8 * c)) & 0xFF)
                    continue;
                const float* t = rowTops + tile.first * kTileCells + c * kChunkCells;
#if defined(__SSE2__)
                const auto* at = reinterpret_cast<const __m128i*>(t);
                differ = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(at), wanted),
                                                         _mm_cmpeq_epi32(_mm_loadu_si128(at + 1), wanted))) != 0xFFFF;
#else
                for (int k = 0; k < kChunkCells; ++k) {
                    std::uint32_t v;
                    std::memcpy(&v, t + k, sizeof v);
                    differ |= v ^ level;
                }
#endif
            }
            if (!differ)
                open[kept++] = tile;
        }
        open.resize(kept);
    }
    for (const auto& tile : open) {
        stands[tile.first] = 1;
        std::memcpy(&tops[tile.first], &tile.second, sizeof(float));
    }
}

bool SimulationStock::TileAbove(int ti, int tj, float level)
{
    float& bound = tileMax_[static_cast<std::size_t>(tj) * TilesX() + ti];
    if (bound <= level)
        return false;
    // The bound from the runs as they are now (cuts only lower them).
    constexpr int kRunsPerTile = kTileCells / kChunkCells;
    const int c0 = ti * kRunsPerTile, c1 = std::min(chunksX_, c0 + kRunsPerTile);
    float m = -std::numeric_limits<float>::infinity();
    for (int j = tj * kTileCells; j < std::min(ny_, (tj + 1) * kTileCells); ++j) {
        const float* runs = &chunkMax_[static_cast<std::size_t>(j) * chunksX_];
        for (int c = c0; c < c1; ++c)
            m = std::max(m, runs[c]);
    }
    bound = m;
    return m > level;
}

bool SimulationStock::BandAbove(int ti0, int ti1, int tj, float level)
{
    for (int ti = ti0; ti <= ti1; ++ti)
        if (TileAbove(ti, tj, level))
            return true;
    return false;
}

const std::vector<std::array<float, 2>>* SimulationStock::Gaps(int i, int j) const
{
    const auto it = gaps_.find(Index(i, j));
    return it == gaps_.end() ? nullptr : &it->second;
}

std::size_t SimulationStock::MaxGaps() const
{
    std::size_t most = 0;
    for (const auto& g : gaps_)
        most = std::max(most, g.second.size());
    return most;
}

double SimulationStock::LowerColumn(std::size_t k, float z)
{
    const float top = top_[k];
    float newTop = std::max(z, BottomAt(k));
    if (!(newTop < top))
        return 0;
    double taken = static_cast<double>(top) - newTop;
    const auto it = gaps_.find(k);
    if (it != gaps_.end()) {
        auto& g = it->second;
        // Gaps above the new top held no material; one it falls in ends the
        // material below it.
        while (!g.empty() && g.back()[0] >= newTop) {
            taken -= static_cast<double>(g.back()[1]) - g.back()[0];
            g.pop_back();
        }
        if (!g.empty() && g.back()[1] > newTop) {
            taken -= static_cast<double>(g.back()[1]) - newTop;
            newTop = g.back()[0];
            g.pop_back();
        }
        if (g.empty())
            gaps_.erase(it);
    }
    top_[k] = newTop;
    return std::max(0.0, taken);
}

double SimulationStock::CutColumnGap(std::size_t k, float lo, float hi)
{
    const float bottom = BottomAt(k);
    lo = std::max(lo, bottom);
    if (!(hi > lo + static_cast<float>(kChangeTolerance)) || !(hi < top_[k]))
        return 0;
    double taken = static_cast<double>(hi) - lo;
    auto& g = gaps_[k];
    // Merged with the gaps it meets; what they held was no material.
    std::vector<std::array<float, 2>> kept;
    kept.reserve(g.size() + 1);
    for (const auto& gap : g) {
        if (gap[1] < lo || gap[0] > hi) {
            kept.push_back(gap);
            continue;
        }
        taken -= std::max(0.0, static_cast<double>(std::min(gap[1], hi)) - std::max(gap[0], lo));
        lo = std::min(lo, gap[0]);
        hi = std::max(hi, gap[1]);
    }
    const std::size_t i = k % static_cast<std::size_t>(nx_), j = k / static_cast<std::size_t>(nx_);
    const std::size_t run = j * static_cast<std::size_t>(chunksX_) + i / kChunkCells;
    if (lo <= bottom) {
        // Cut from the bottom up: the column now starts above the cut.
        ExpandBottoms();
        bottom_[k] = hi;
        if (run < chunkBottomMax_.size())
            chunkBottomMax_[run] = std::max(chunkBottomMax_[run], hi);
    } else {
        kept.insert(std::upper_bound(kept.begin(), kept.end(), std::array<float, 2>{lo, hi}), {lo, hi});
    }
    if (kept.empty()) {
        gaps_.erase(k);
    } else {
        g.swap(kept);
        if (run < runGaps_.size())
            runGaps_[run] = 1;
    }
    return std::max(0.0, taken);
}

void SimulationStock::UpdateChunk(int chunk, int j)
{
    const float* tops = &top_[Index(0, j)];
    const int e = std::min(nx_, (chunk + 1) * kChunkCells);
    float m = -std::numeric_limits<float>::infinity();
    for (int i = chunk * kChunkCells; i < e; ++i)
        m = std::max(m, tops[i]);
    chunkMax_[static_cast<std::size_t>(j) * chunksX_ + chunk] = m;
}

double SimulationStock::Volume() const
{
    SettleForRead();
    double sum = 0;
    for (std::size_t k = 0; k < top_.size(); ++k)
        if (top_[k] > BottomAt(k))
            sum += static_cast<double>(top_[k]) - BottomAt(k);
    for (const auto& g : gaps_)
        for (const auto& gap : g.second)
            sum -= static_cast<double>(gap[1]) - gap[0];
    return sum * cell_ * cell_;
}

bool SimulationStock::MaterialBox(double box[6]) const
{
    SettleForRead();
    bool any = false;
    for (int j = 0; j < ny_; ++j)
        for (int i = 0; i < nx_; ++i) {
            const std::size_t k = Index(i, j);
            if (!(top_[k] > BottomAt(k)))
                continue;
            const double lo[3] = {x0_ + i * cell_, y0_ + j * cell_, BottomAt(k)};
            const double hi[3] = {lo[0] + cell_, lo[1] + cell_, top_[k]};
            for (int c = 0; c < 3; ++c) {
                box[c] = any ? std::min(box[c], lo[c]) : lo[c];
                box[c + 3] = any ? std::max(box[c + 3], hi[c]) : hi[c];
            }
            any = true;
        }
    return any;
}

namespace {

// floor and ceil of a grid coordinate as an index, clamped to [-1, 1e9].
int FloorIndex(double v)
{
    if (!(v > -1))
        return -1;
    if (v >= 1e9)
        return 1000000000;
    const int t = static_cast<int>(v);
    return t > v ? t - 1 : t;
}

int CeilIndex(double v)
{
    if (!(v > -1))
        return -1;
    if (v >= 1e9)
        return 1000000000;
    const int t = static_cast<int>(v);
    return t < v ? t + 1 : t;
}

// The x range, on a line y = cy, of the points within r of the segment a-b
// (in the plane): the hull of the two end circles and the band between them.
// A move of a chain may leave out its start circle, the end circle of the
// move before it: the chain's reach in a row is the union of its moves'.
class StadiumRows {
public:
    StadiumRows(double ax, double ay, double bx, double by, double r, bool withStart = true)
        : r2_(r * r), first_(withStart ? 0 : 1)
    {
        ends_[0][0] = ax, ends_[0][1] = ay, ends_[1][0] = bx, ends_[1][1] = by;
        alongRows_ = ay == by;
        const double dx = bx - ax, dy = by - ay;
        const double len = std::sqrt(dx * dx + dy * dy);
        band_ = len > 1e-12;
        if (band_) {
            const double nx = -dy / len * r, ny = dx / len * r;
            const double c[4][2] = {{ax + nx, ay + ny}, {bx + nx, by + ny}, {bx - nx, by - ny}, {ax - nx, ay - ny}};
            std::memcpy(corners_, c, sizeof c);
            bandLo_ = bandHi_ = c[0][1];
            for (int k = 0; k < 4; ++k) {
                const double* p = corners_[k];
                const double* q = corners_[(k + 1) % 4];
                level_[k] = std::fabs(q[1] - p[1]) < 1e-15;
                slope_[k] = level_[k] ? 0.0 : (q[0] - p[0]) / (q[1] - p[1]);
                bandLo_ = std::min(bandLo_, p[1]);
                bandHi_ = std::max(bandHi_, p[1]);
            }
            // A move along the columns: every row of the band crosses both
            // sides (and the level ends only at their corners).
            alongColumns_ = ax == bx && !level_[0];
            sideLo_ = std::min(c[0][0], c[2][0]);
            sideHi_ = std::max(c[0][0], c[2][0]);
        }
    }
    // A move along the columns: the rows of its band (y0 to y1), over
    // which every row's range is the band's, x0 to x1 (the end circles'
    // chords lie within it: their half widths are at most the radius).
    bool AlongColumns(double& y0, double& y1, double& x0, double& x1) const
    {
        y0 = bandLo_, y1 = bandHi_, x0 = sideLo_, x1 = sideHi_;
        return alongColumns_;
    }
    bool Row(double cy, double& x0, double& x1) const
    {
        if (alongRows_) {
            // A move along the rows: the two end circles and the band between.
            const double dy = cy - ends_[0][1];
            if (dy * dy > r2_)
                return false;
            const double h = std::sqrt(r2_ - dy * dy);
            x0 = std::min(ends_[0][0], ends_[1][0]) - h;
            x1 = std::max(ends_[0][0], ends_[1][0]) + h;
            return true;
        }
        // The hull of the end circles' chords and the points where the row
        // crosses the band's sides, in that order.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (int e = first_; e < 2; ++e) {
            const double dy = cy - ends_[e][1];
            if (dy * dy <= r2_) {
                const double h = std::sqrt(r2_ - dy * dy);
                lo = std::min(lo, ends_[e][0] - h);
                hi = std::max(hi, ends_[e][0] + h);
            }
        }
        if (alongColumns_ && cy >= bandLo_ && cy <= bandHi_) {
            lo = std::min(lo, sideLo_);
            hi = std::max(hi, sideHi_);
        } else if (band_ && cy >= bandLo_ && cy <= bandHi_) {
            // The corners' heights over the row, each shared by two sides.
            const double e[5] = {corners_[0][1] - cy, corners_[1][1] - cy, corners_[2][1] - cy, corners_[3][1] - cy,
                                 corners_[0][1] - cy};
            for (int k = 0; k < 4; ++k) {
                if (e[k] * e[k + 1] > 0)
                    continue;
                const double* p = corners_[k];
                if (level_[k]) {
                    const double* q = corners_[(k + 1) & 3];
                    lo = std::min(lo, std::min(p[0], q[0]));
                    hi = std::max(hi, std::max(p[0], q[0]));
                } else {
                    const double x = p[0] - e[k] * slope_[k];
                    lo = std::min(lo, x);
                    hi = std::max(hi, x);
                }
            }
        }
        if (!(lo <= hi))
            return false;
        x0 = lo;
        x1 = hi;
        return true;
    }

private:
    double r2_;
    int first_;  // the first end circle taken
    double ends_[2][2];
    double corners_[4][2] = {};
    double slope_[4] = {};  // dx/dy along each side
    double bandLo_ = 0, bandHi_ = 0;  // the rows the band reaches
    bool level_[4] = {};
    bool band_ = false;
    bool alongRows_ = false;
    bool alongColumns_ = false;
    double sideLo_ = 0, sideHi_ = 0;  // the sides' x, along the columns
};

// The x ranges, on a line y = cy, of the points within r of an arc (a flat
// end's tip swept along it): the annulus R - r .. R + r about the centre
// within the arc's angles, and the discs about its ends. A point whose
// angle lies outside the arc is nearest to one of its ends, so the two
// make up the swept region exactly.
class ArcRows {
public:
    ArcRows(const ChainArc& a, double r)
        : cx_(a.cx), cy_(a.cy), r2_(r * r), outer2_((a.radius + r) * (a.radius + r)),
          inner2_(a.radius > r ? (a.radius - r) * (a.radius - r) : -1)
    {
        constexpr double kTurn = 2 * 3.14159265358979323846;
        whole_ = !(std::fabs(a.sweep) < kTurn);
        // The angles counter-clockwise from t0 to t1, t0 within a turn from 0.
        t0_ = a.sweep >= 0 ? a.start : a.start + a.sweep;
        t0_ -= kTurn * std::floor(t0_ / kTurn);
        t1_ = t0_ + std::min(std::fabs(a.sweep), kTurn);
        for (int e = 0; e < 2; ++e) {
            const double t = e ? a.start + a.sweep : a.start;
            ends_[e][0] = a.cx + a.radius * std::cos(t);
            ends_[e][1] = a.cy + a.radius * std::sin(t);
        }
        cot0_ = std::cos(t0_) / std::sin(t0_);
        cot1_ = std::cos(t1_) / std::sin(t1_);
        // The arc's box: its ends and the points of it farthest along the axes.
        box_[0] = std::min(ends_[0][0], ends_[1][0]);
        box_[1] = std::min(ends_[0][1], ends_[1][1]);
        box_[2] = std::max(ends_[0][0], ends_[1][0]);
        box_[3] = std::max(ends_[0][1], ends_[1][1]);
        if (whole_ || Within(0))
            box_[2] = a.cx + a.radius;
        if (whole_ || Within(kTurn / 4))
            box_[3] = a.cy + a.radius;
        if (whole_ || Within(kTurn / 2))
            box_[0] = a.cx - a.radius;
        if (whole_ || Within(3 * kTurn / 4))
            box_[1] = a.cy - a.radius;
        y0_ = box_[1] - r;
        y1_ = box_[3] + r;
    }
    // The rows of the swept region.
    void Rows(double& y0, double& y1) const { y0 = y0_, y1 = y1_; }
    // The box of the arc (x0, y0, x1, y1).
    const double* Box() const { return box_; }
    // Appends the row's ranges (at most six) to x0, x1; their count.
    int Row(double cy, double* x0, double* x1) const
    {
        int n = 0;
        for (int e = 0; e < 2; ++e) {
            const double dy = cy - ends_[e][1];
            if (dy * dy <= r2_) {
                const double h = std::sqrt(r2_ - dy * dy);
                x0[n] = ends_[e][0] - h;
                x1[n++] = ends_[e][0] + h;
            }
        }
        const double dy = cy - cy_, dy2 = dy * dy;
        if (dy2 > outer2_)
            return n;
        // The annulus along the row, about the centre: one range or two.
        const double ho = std::sqrt(outer2_ - dy2);
        const double hi = dy2 < inner2_ ? std::sqrt(inner2_ - dy2) : -1;
        double ring[2][2] = {{-ho, hi >= 0 ? -hi : ho}, {hi, ho}};
        const int rings = hi >= 0 ? 2 : 1;
        // The arc's angles along the row: the row's half turn (0 .. pi above
        // the centre, pi .. 2 pi below) met by t0 .. t1 once or twice; over
        // a half turn x = dy cot(t) runs one way, to infinity at its ends.
        constexpr double kHalf = 3.14159265358979323846, kInf = std::numeric_limits<double>::infinity();
        double sector[3][2];
        int sectors = 0;
        if (whole_) {
            sector[sectors][0] = -kInf, sector[sectors++][1] = kInf;
        } else if (dy == 0) {
            // Through the centre: angle 0 to the right, pi to the left.
            if (Within(0))
                sector[sectors][0] = 0, sector[sectors++][1] = kInf;
            if (Within(kHalf))
                sector[sectors][0] = -kInf, sector[sectors++][1] = 0;
        } else {
            for (double h0 = dy > 0 ? 0 : kHalf; h0 < t1_; h0 += 2 * kHalf) {
                const double a = std::max(t0_, h0), b = std::min(t1_, h0 + kHalf);
                if (a > b)
                    continue;
                // The infinities of the half turn's ends: +dy side first.
                const double xa = a == h0 ? (dy > 0 ? kInf : -kInf) : dy * (a == t0_ ? cot0_ : cot1_);
                const double xb = b == h0 + kHalf ? (dy > 0 ? -kInf : kInf) : dy * (b == t1_ ? cot1_ : cot0_);
                sector[sectors][0] = std::min(xa, xb), sector[sectors++][1] = std::max(xa, xb);
            }
        }
        for (int q = 0; q < rings; ++q)
            for (int k = 0; k < sectors; ++k) {
                const double lo = std::max(ring[q][0], sector[k][0]), hi2 = std::min(ring[q][1], sector[k][1]);
                if (lo <= hi2) {
                    x0[n] = cx_ + lo;
                    x1[n++] = cx_ + hi2;
                }
            }
        return n;
    }

private:
    // Whether the angle t lies within t0 .. t1 (a turn either way).
    bool Within(double t) const
    {
        constexpr double kTurn = 2 * 3.14159265358979323846;
        return (t >= t0_ && t <= t1_) || (t + kTurn >= t0_ && t + kTurn <= t1_);
    }
    double cx_, cy_, r2_, outer2_, inner2_;
    double t0_ = 0, t1_ = 0, cot0_ = 0, cot1_ = 0;
    double ends_[2][2];
    double y0_ = 0, y1_ = 0;
    double box_[4];
    bool whole_ = false;
};

} // namespace

StockCutResult SimulationStock::CutSegment(const CutterShape& tool, const double a[3], const double b[3])
{
    StockCutResult result;
    if (IsEmpty() || !(tool.radius > 0))
        return result;
    const double shankRadius = tool.shankRadius > 0 ? tool.shankRadius : tool.radius;
    const double r = tool.radius;
    const double reach = std::max(r, shankRadius);
    const double zLow = std::min(a[2], b[2]);
    const bool shankTest = tool.cuttingLength > 0 && tool.length > tool.cuttingLength;
    // A ball-end cut from where the last cut of the same ball ended: the ball
    // at the start has been taken away already, so only the cylinder swept
    // along the move and the ball at its end can lower a column.
    const bool ballTool = !tool.IsFlat() && tool.IsBall();
    const bool startDone = ballTool && lastCut_ && lastRadius_ == r && lastCorner_ == tool.cornerRadius &&
                           a[0] == lastEnd_[0] && a[1] == lastEnd_[1] && a[2] == lastEnd_[2];
    lastCut_ = ballTool;
    std::memcpy(lastEnd_, b, sizeof lastEnd_);
    lastRadius_ = r;
    lastCorner_ = tool.cornerRadius;
    const int j0 = std::max(0, static_cast<int>(std::floor((std::min(a[1], b[1]) - reach - y0_) / cell_ - 0.5)));
    const int j1 = std::min(ny_ - 1, static_cast<int>(std::ceil((std::max(a[1], b[1]) + reach - y0_) / cell_ - 0.5)));
    if (j0 > j1 || std::max(a[0], b[0]) + reach < x0_ || std::min(a[0], b[0]) - reach > x0_ + nx_ * cell_)
        return result;

    const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    const double l2 = dx * dx + dy * dy;
    const bool flat = tool.IsFlat(), ball = !flat && tool.IsBall();
    // A flat end moving level or straight down leaves one level everywhere it reaches.
    const bool constant = flat && (std::fabs(dz) < 1e-12 || l2 < 1e-18);
    const double constantZ = zLow;
    // Ball: the capsule of the centre's path.
    const double pz = a[2] + r;
    const double len3 = std::sqrt(l2 + dz * dz);
    double ux = 0, uy = 0, uz = 0, invDenom = 0;
    bool cylinder = false;
    if (ball && len3 > 1e-9) {
        ux = dx / len3, uy = dy / len3, uz = dz / len3;
        const double denom = 1 - uz * uz;
        if (denom > 1e-12) {
            cylinder = true;
            invDenom = 1 / denom;
        }
    }
    const double r2 = r * r;
    // Without the start's ball only the columns ahead of the line through the
    // start across the move can be cut: the cylinder's shadow reaches r |uz|
    // behind it, the end ball r behind the end.
    const double lxy = std::sqrt(l2);
    const bool trim = startDone && lxy > 1e-9;
    const double uMin = std::min(-r * std::fabs(uz), lxy - r) - 0.01 * cell_;
    const float shankSkip = static_cast<float>(zLow + tool.cuttingLength + kChangeTolerance);
    // Columns standing above the tool's body (its whole length; its cutting
    // length where a narrower neck follows) and columns with gaps are cut
    // column by column: the cut may leave material above it.
    const double bodyHeight = !(tool.length > 0) ? 1e300
                              : shankTest && shankRadius < r ? tool.cuttingLength
                                                             : tool.length;
    const float deferAbove = bodyHeight < 1e30 ? static_cast<float>(zLow + bodyHeight + kChangeTolerance) : 3e38f;
    const bool anyGaps = !gaps_.empty();
    const double invCell = 1 / cell_;
    const double invDx = std::fabs(dx) > 0 ? 1 / dx : 0.0;
    if (boundsStale_)
        UpdateBounds();
    // The runs held level that this cut reads column by column.
#if defined(ZAVEK_BALL_AVX2)
    if (!(constant && reach <= r && (!shankTest || shankRadius >= r) && HasAvx2()))
#endif
        SettleBox(std::min(a[0], b[0]) - reach, std::min(a[1], b[1]) - reach, std::max(a[0], b[0]) + reach,
                  std::max(a[1], b[1]) + reach);
    const double yLo = std::min(a[1], b[1]), yHi = std::max(a[1], b[1]);
    const StadiumRows stadium(a[0], a[1], b[0], b[1], reach);
#if defined(__SSE2__)
    // The ball's constants, four columns at a time in single precision.
    const __m128 vr2 = _mm_set1_ps(static_cast<float>(r2));
    const __m128 vInf = _mm_set1_ps(3e38f);
    const __m128 vZero = _mm_setzero_ps();
    const __m128 vTol = _mm_set1_ps(static_cast<float>(kChangeTolerance));
    const __m128 vShank = _mm_set1_ps(shankTest ? static_cast<float>(zLow + tool.cuttingLength) : 3e38f);
    const __m128 vDx = _mm_set1_ps(static_cast<float>(dx));
    const __m128 vPz = _mm_set1_ps(static_cast<float>(pz)), vQz = _mm_set1_ps(static_cast<float>(pz + dz));
    const __m128 vUx = _mm_set1_ps(static_cast<float>(ux)), vUy = _mm_set1_ps(static_cast<float>(uy));
    const __m128 vUz = _mm_set1_ps(static_cast<float>(uz)), vUz2 = _mm_set1_ps(static_cast<float>(uz * uz));
    const __m128 vDen = _mm_set1_ps(static_cast<float>(1 - uz * uz));
    const __m128 vInvDen = _mm_set1_ps(static_cast<float>(invDenom));
    const __m128 vLen = _mm_set1_ps(static_cast<float>(len3));
    const float step = static_cast<float>(cell_);
#endif
#if defined(ZAVEK_BALL_AVX2)
    const bool avx2 = ball && HasAvx2();
    const bool levelAvx2 = constant && reach <= r && (!shankTest || shankRadius >= r) && HasAvx2();
    BallCut kb{};
    if (avx2)
        kb = BallCut{static_cast<float>(r2), static_cast<float>(pz), static_cast<float>(pz + dz), static_cast<float>(dx),
                     static_cast<float>(ux), static_cast<float>(uy), static_cast<float>(uz), static_cast<float>(uz * uz),
                     static_cast<float>(1 - uz * uz), static_cast<float>(invDenom), static_cast<float>(len3),
                     static_cast<float>(kChangeTolerance),
                     shankTest ? static_cast<float>(zLow + tool.cuttingLength) : 3e38f, static_cast<float>(cell_),
                     startDone, cylinder};
    // The square root of the cylinder's discriminant, den (r^2 - d^2) with d
    // the distance from the move's line in the plane, for moves along the rows.
    kb.alongRows = avx2 && dy == 0 && dx != 0;
    if (avx2 && shankTest && l2 >= kTiny) {
        kb.rs2 = static_cast<float>(shankRadius * shankRadius);
        kb.dy = static_cast<float>(dy);
        kb.l2 = static_cast<float>(l2);
        kb.invL2 = static_cast<float>(1 / l2);
        kb.az = static_cast<float>(a[2]);
        kb.dz = static_cast<float>(dz);
        kb.above = static_cast<float>(tool.cuttingLength + kChangeTolerance);
    }
#endif
    double removed = 0;
    // A level cut passes over the bands of tiles where nothing stands above
    // its level.
    int ti0 = 0, ti1 = -1;
    float bandSkip = 0;
    if (levelAvx2 && !tileMax_.empty()) {
        ti0 = std::max(0, static_cast<int>(std::floor((std::min(a[0], b[0]) - reach - x0_) * invCell)) / kTileCells);
        ti1 = std::min(TilesX() - 1,
                       static_cast<int>(std::min(1e9, std::floor((std::max(a[0], b[0]) + reach - x0_) * invCell))) /
                           kTileCells);
        bandSkip = static_cast<float>(constantZ + kChangeTolerance);
    }
    for (int j = j0; j <= j1; ++j) {
        if (ti0 <= ti1 && (j == j0 || j % kTileCells == 0) && !BandAbove(ti0, ti1, j / kTileCells, bandSkip)) {
            j = std::min(j1, (j / kTileCells + 1) * kTileCells - 1);
            continue;
        }
        const double cy = CentreY(j);
        double xa, xb;
        if (!stadium.Row(cy, xa, xb))
            continue;
        const int i0 = std::max(0, CeilIndex((xa - x0_) * invCell - 0.5 - 1e-9));
        const int i1 = std::min(nx_ - 1, FloorIndex((xb - x0_) * invCell - 0.5 + 1e-9));
        if (i0 > i1)
            continue;
        float* tops = &top_[Index(0, j)];
        const float* bottoms = BottomRow(j);
        int changedLo = nx_, changedHi = -1;
        const double ay = cy - a[1], qy = cy - b[1];
        // No column of the row is cut below this level: the tool's lowest
        // point at the row's distance from the move.
        const double w = cy < yLo ? yLo - cy : (cy > yHi ? cy - yHi : 0.0);
        double rowBound = constant ? constantZ : zLow + (w < r ? ProfileHeight(tool, w) : 0.0);
        if (shankTest)
            rowBound = std::min(rowBound, zLow + tool.cuttingLength);
        const float rowSkip = static_cast<float>(rowBound + kChangeTolerance);
#if defined(__SSE2__)
        const __m128 vRowSkip = _mm_set1_ps(rowSkip);
        const __m128 vAy2 = _mm_set1_ps(static_cast<float>(ay * ay));
        const __m128 vQy2 = _mm_set1_ps(static_cast<float>(qy * qy));
        const __m128 vAy = _mm_set1_ps(static_cast<float>(ay));
#endif
        float* chunkMax = &chunkMax_[static_cast<std::size_t>(j) * chunksX_];
        const float* chunkBottom = &chunkBottomMax_[static_cast<std::size_t>(j) * chunksX_];
        const double xLo = std::min(a[0], b[0]), xHi = std::max(a[0], b[0]);
        // The columns of the row ahead of the start's line.
        int k0 = i0, k1 = i1;
        if (trim) {
            const double rhs = uMin * lxy - ay * dy;  // (x - ax) dx >= rhs
            if (std::fabs(dx) > 1e-9 * lxy) {
                const double xs = (a[0] + rhs * invDx - x0_) * invCell - 0.5;
                if (dx > 0)
                    k0 = std::max(i0, CeilIndex(xs - 1e-9));
                else
                    k1 = std::min(i1, FloorIndex(xs + 1e-9));
            } else if (rhs > 0) {
                k0 = i1 + 1;
            }
        }
        if (trim) {
            // The next move of a chain of short moves reads the columns just
            // ahead: fetch them while this one computes.
            const int ahead = dx > 0 ? std::min(nx_ - 1, i1 + 16) : std::max(0, i0 - 16);
            __builtin_prefetch(tops + ahead, 1);
        }
        // A chain of ball-end moves: the columns ahead of the start's line
        // in one sweep over the row, up to its last whole run of eight.
        int rowDoneHi = -1;
        bool rowDeferred = false;
        const std::uint8_t* rowGaps = anyGaps ? &runGaps_[static_cast<std::size_t>(j) * chunksX_] : nullptr;
#if defined(ZAVEK_BALL_AVX2)
        if (levelAvx2) {
            const int lo = i0, hi = std::min(i1, (nx_ & ~7) - 1);
            if (j < j1) {
                // The next row's ends (cut column by column, rarely in the
                // cache) and its first runs, fetched while this row is cut.
                const float* next = &top_[Index(0, j + 1)];
                __builtin_prefetch(next + (lo & ~7), 1);
                __builtin_prefetch(next + (hi & ~7), 1);
                __builtin_prefetch(chunkMax + chunksX_ + lo / kChunkCells, 1);
            }
            if (lo <= hi) {
                RowTally tally;
                tally.lo = changedLo;
                tally.hi = changedHi;
                LevelRowAvx2(static_cast<float>(constantZ), tops, bottoms, chunkMax, chunkBottom, lo, hi, rowSkip,
                             shankTest ? static_cast<float>(constantZ + tool.cuttingLength + kChangeTolerance) : 3e38f,
                             static_cast<float>(kChangeTolerance), deferAbove, rowGaps,
                             &runLevel_[static_cast<std::size_t>(j) * chunksX_], static_cast<std::size_t>(j) * chunksX_,
                             levelRuns_, tally);
                removed += tally.removed;
                result.cellsChanged += tally.changed;
                result.shankHit = result.shankHit || tally.shankHit;
                staleLevelRuns_ += static_cast<std::size_t>(tally.settled);
                changedLo = tally.lo;
                changedHi = tally.hi;
                rowDoneHi = hi;
                rowDeferred = tally.deferred;
            }
        } else if (avx2 && trim && (!shankTest || l2 >= kTiny)) {
            const int hi = std::min(i1, (nx_ & ~7) - 1);
            if (i0 <= hi) {
                RowTally tally;
                tally.lo = changedLo;
                tally.hi = changedHi;
                BallRowAvx2(kb, tops, bottoms, chunkMax, chunkBottom, i0, hi, std::max(i0, k0), std::min(hi, k1),
                            CentreX(i0 & ~7) - a[0], static_cast<float>(ay), static_cast<float>(ay * ay),
                            static_cast<float>(qy * qy), rowSkip, shankTest ? shankSkip : 3e38f,
                            ay * ay <= r2 ? static_cast<float>(std::sqrt((1 - uz * uz) * (r2 - ay * ay))) : -1.0f,
                            deferAbove, rowGaps, tally);
                removed += tally.removed;
                result.cellsChanged += tally.changed;
                result.shankHit = result.shankHit || tally.shankHit;
                changedLo = tally.lo;
                changedHi = tally.hi;
                rowDoneHi = hi;
                rowDeferred = tally.deferred;
            }
        }
#endif
        // After the sweep only the runs where the shank may stand and the
        // columns past the last whole run are left.
        int chunkFrom = i0 / kChunkCells, chunkTo = i1 / kChunkCells;
        const int tailLo = rowDoneHi + 1, tailHi = std::min(i1, k1);
        const float shankNeed = shankTest ? std::max(rowSkip, shankSkip) : 3e38f;
        if (rowDoneHi >= 0 && rowDeferred) {
            // The runs the sweep left and the tail.
        } else if (rowDoneHi >= 0) {
            chunkFrom = (rowDoneHi + 1) / kChunkCells;
            chunkTo = rowDoneHi + 1 <= i1 ? i1 / kChunkCells : chunkFrom - 1;
        } else if (rowDoneHi >= 0 && !shankTest) {
            chunkFrom = tailLo / kChunkCells;
            chunkTo = tailLo <= tailHi ? tailHi / kChunkCells : chunkFrom - 1;
        }
        for (int chunk = chunkFrom; chunk <= chunkTo; ++chunk) {
            const bool deferredRun = chunkMax[chunk] > deferAbove || (rowGaps && rowGaps[chunk]);
            if (rowDoneHi >= 0 && chunk * kChunkCells + kChunkCells - 1 <= rowDoneHi) {
                // Swept already unless the sweep left it.
                if (!deferredRun || chunkMax[chunk] <= rowSkip)
                    continue;
            } else if (rowDoneHi >= 0 && !(chunkMax[chunk] > shankNeed) && !deferredRun &&
                       (chunk * kChunkCells + kChunkCells - 1 < tailLo || chunk * kChunkCells > tailHi))
                continue;
            if (chunkMax[chunk] <= rowSkip)
                continue;
            SettleRun(static_cast<std::size_t>(j) * chunksX_ + chunk);
            int cs = std::max(i0, chunk * kChunkCells);
            int ce = std::min(i1, chunk * kChunkCells + kChunkCells - 1);
            // Columns behind the start's line are left out unless the shank
            // may meet them.
            if (trim && !(shankTest && chunkMax[chunk] > shankSkip)) {
                cs = deferredRun ? std::max(cs, k0) : std::max({cs, k0, rowDoneHi + 1});
                ce = std::min(ce, k1);
                if (cs > ce)
                    continue;
            }
            const int countBefore = result.cellsChanged;
            if (constant && reach <= r && (!shankTest || shankRadius >= r) && !deferredRun) {
                // One level over the whole run: a plain lowering of the tops;
                // material above the cutting length meets the shank.
                const float zf = static_cast<float>(constantZ);
                const float shankLevel =
                    shankTest ? static_cast<float>(constantZ + tool.cuttingLength + kChangeTolerance) : 3e38f;
                float runRemoved = 0;
                int changed = 0;
                bool shankHit = false;
                int i = cs;
#if defined(__SSE2__)
                {
                    const __m128 vz = _mm_set1_ps(zf);
                    const __m128 vCut = _mm_set1_ps(zf + static_cast<float>(kChangeTolerance));
                    const __m128 vShank = _mm_set1_ps(shankLevel);
                    __m128 acc = _mm_setzero_ps();
                    for (; i + 3 <= ce; i += 4) {
                        const __m128 t = _mm_loadu_ps(tops + i);
                        const __m128 bot = _mm_loadu_ps(bottoms + i);
                        const __m128 cut = _mm_cmpgt_ps(t, vCut);
                        const __m128 low = _mm_min_ps(t, _mm_max_ps(vz, bot));
                        const __m128 lowered = _mm_or_ps(_mm_and_ps(cut, low), _mm_andnot_ps(cut, t));
                        shankHit |= _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(t, vShank), _mm_cmpgt_ps(t, bot))) != 0;
                        const int moved = _mm_movemask_ps(_mm_cmpneq_ps(lowered, t));
                        static constexpr int kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
                        changed += kBits[moved];
                        acc = _mm_add_ps(acc, _mm_sub_ps(t, lowered));
                        _mm_storeu_ps(tops + i, lowered);
                    }
                    alignas(16) float sum[4];
                    _mm_store_ps(sum, acc);
                    runRemoved = sum[0] + sum[1] + sum[2] + sum[3];
                }
#endif
                for (; i <= ce; ++i) {
                    const float t = tops[i];
                    shankHit |= t > shankLevel && t > bottoms[i];
                    const float lowered = t > zf + static_cast<float>(kChangeTolerance) ? std::min(t, std::max(zf, bottoms[i])) : t;
                    runRemoved += t - lowered;
                    changed += lowered != t;
                    tops[i] = lowered;
                }
                if (shankHit)
                    result.shankHit = true;
                if (changed) {
                    removed += runRemoved;
                    result.cellsChanged += changed;
                    changedLo = std::min(changedLo, cs);
                    changedHi = ce;
                    UpdateChunk(chunk, j);
                }
                continue;
            }
            // The tool's lowest level over the run: its distance from the move
            // is at least the gap between their boxes.
            float cellSkip = rowSkip;
            if (!constant && !trim) {
                const double x0 = CentreX(cs), x1 = CentreX(ce);
                const double gx = x1 < xLo ? xLo - x1 : (x0 > xHi ? x0 - xHi : 0.0);
                if (gx > 0) {
                    const double d = std::sqrt(gx * gx + w * w);
                    double bound = d < r ? zLow + ProfileHeight(tool, d) : 1e300;
                    if (shankTest)
                        bound = std::min(bound, zLow + tool.cuttingLength);
                    if (chunkMax[chunk] <= bound + kChangeTolerance)
                        continue;
                    cellSkip = static_cast<float>(std::max(rowBound, std::min(bound, 1e30)) + kChangeTolerance);
                }
            }
            int first = cs;
#if defined(ZAVEK_BALL_AVX2)
            if (deferredRun) {
                // column by column below
            } else if (avx2 && (cs | 7) < nx_) {
                RowTally tally;
                tally.lo = changedLo;
                tally.hi = changedHi;
                const int g0 = cs & ~7;
                first = BallColumnsAvx2(kb, tops, bottoms, cs, ce, CentreX(g0) - a[0], cell_, static_cast<float>(ay),
                                        static_cast<float>(ay * ay), static_cast<float>(qy * qy), cellSkip, tally);
                removed += tally.removed;
                result.cellsChanged += tally.changed;
                changedLo = tally.lo;
                changedHi = tally.hi;
            } else
#endif
#if defined(__SSE2__)
            if (ball && !deferredRun) {
                // Four columns at a time in single precision (the differences to
                // the move are small numbers): the capsule of the ball's centre.
                const __m128 vSkip = cellSkip == rowSkip ? vRowSkip : _mm_set1_ps(cellSkip);
                auto blend = [](__m128 mask, __m128 yes, __m128 no) {
                    return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
                };
                __m128 runRemoved = _mm_setzero_ps();
                for (; first + 3 <= ce; first += 4) {
                    const __m128 top = _mm_loadu_ps(tops + first);
                    const __m128 bot = _mm_loadu_ps(bottoms + first);
                    const __m128 live = _mm_and_ps(_mm_cmpgt_ps(top, vSkip), _mm_cmpgt_ps(top, bot));
                    if (!_mm_movemask_ps(live))
                        continue;
                    if (_mm_movemask_ps(_mm_and_ps(live, _mm_cmpgt_ps(top, vShank))))
                        break;  // the shank may be in the way: column by column below
                    const float ax0 = static_cast<float>(CentreX(first) - a[0]);
                    const __m128 ax = _mm_add_ps(_mm_set1_ps(ax0), _mm_set_ps(3 * step, 2 * step, step, 0));
                    const __m128 rp = _mm_add_ps(_mm_mul_ps(ax, ax), vAy2);
                    const __m128 qx = _mm_sub_ps(ax, vDx);
                    const __m128 rq = _mm_add_ps(_mm_mul_ps(qx, qx), vQy2);
                    __m128 best = startDone ? vInf
                                            : blend(_mm_cmple_ps(rp, vr2),
                                                    _mm_sub_ps(vPz, _mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(vr2, rp), vZero))), vInf);
                    best = _mm_min_ps(best, blend(_mm_cmple_ps(rq, vr2),
                                                  _mm_sub_ps(vQz, _mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(vr2, rq), vZero))), vInf));
                    if (cylinder) {
                        const __m128 au = _mm_add_ps(_mm_mul_ps(ax, vUx), _mm_mul_ps(vAy, vUy));
                        const __m128 disc = _mm_sub_ps(_mm_mul_ps(vUz2, _mm_mul_ps(au, au)),
                                                       _mm_mul_ps(vDen, _mm_sub_ps(_mm_sub_ps(rp, _mm_mul_ps(au, au)), vr2)));
                        const __m128 zr = _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(vUz, au), _mm_sqrt_ps(_mm_max_ps(disc, vZero))), vInvDen);
                        const __m128 sAxis = _mm_add_ps(au, _mm_mul_ps(zr, vUz));
                        const __m128 ok = _mm_and_ps(_mm_cmpge_ps(disc, vZero),
                                                     _mm_and_ps(_mm_cmpge_ps(sAxis, vZero), _mm_cmple_ps(sAxis, vLen)));
                        best = _mm_min_ps(best, blend(ok, _mm_add_ps(vPz, zr), vInf));
                    }
                    const __m128 cut = _mm_and_ps(live, _mm_cmplt_ps(best, _mm_sub_ps(top, vTol)));
                    const int mask = _mm_movemask_ps(cut);
                    if (!mask)
                        continue;
                    const __m128 lowered = blend(cut, _mm_min_ps(top, _mm_max_ps(best, bot)), top);
                    _mm_storeu_ps(tops + first, lowered);
                    runRemoved = _mm_add_ps(runRemoved, _mm_sub_ps(top, lowered));
                    static constexpr int kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
                    result.cellsChanged += kBits[mask];
                    changedLo = std::min(changedLo, first + __builtin_ctz(static_cast<unsigned>(mask)));
                    changedHi = std::max(changedHi, first + 31 - __builtin_clz(static_cast<unsigned>(mask)));
                }
                alignas(16) float sum[4];
                _mm_store_ps(sum, runRemoved);
                removed += static_cast<double>(sum[0]) + sum[1] + sum[2] + sum[3];
            }
#endif
            for (int i = first; i <= ce; ++i) {
                const float top = tops[i];
                // Nothing above the tool's lowest level in the run: it cannot reach it.
                if (!(top > cellSkip) || !(top > bottoms[i]))
                    continue;
                const double cx = CentreX(i);
                if (shankTest && top > zLow + tool.cuttingLength) {
                    double tip;
                    if (FlatLowest(shankRadius, a, b, cx, cy, tip) && top > tip + tool.cuttingLength + kChangeTolerance)
                        result.shankHit = true;
                }
                double z;
                if (constant) {
                    if (reach > r && !FlatLowest(r, a, b, cx, cy, z))
                        continue;
                    z = constantZ;
                } else if (ball) {
                    const double ax = cx - a[0], qx = cx - b[0];
                    double best = 1e300;
                    const double rp = ax * ax + ay * ay, rq = qx * qx + qy * qy;
                    if (rp <= r2 && !startDone)
                        best = pz - std::sqrt(r2 - rp);
                    if (rq <= r2)
                        best = std::min(best, pz + dz - std::sqrt(r2 - rq));
                    if (cylinder) {
                        const double au = ax * ux + ay * uy;
                        const double disc = uz * uz * au * au - (1 - uz * uz) * (rp - au * au - r2);
                        if (disc >= 0) {
                            const double zr = (uz * au - std::sqrt(disc)) * invDenom;
                            const double sAxis = au + zr * uz;
                            if (sAxis >= 0 && sAxis <= len3)
                                best = std::min(best, pz + zr);
                        }
                    }
                    if (best > 1e299)
                        continue;
                    z = best;
                } else if (!LowestToolPoint(tool, a, b, cx, cy, z)) {
                    continue;
                }
                if (!(z < top - kChangeTolerance))
                    continue;
                if (deferredRun && (top > deferAbove || (anyGaps && gaps_.count(Index(i, j))))) {
                    // The interval the tool's body sweeps over the column.
                    const double high = ToolBodyTop(tool, a, b, cx, cy);
                    // Material above the whole length where the shank (the
                    // tool without a neck) passes: the holder meets it.
                    double tip;
                    if (tool.length > 0 && top > zLow + tool.length &&
                        FlatLowest(shankTest ? shankRadius : r, a, b, cx, cy, tip) &&
                        top > tip + tool.length + kChangeTolerance)
                        result.shankHit = true;
                    const std::size_t k = Index(i, j);
                    const double taken = high < top - kChangeTolerance
                                             ? CutColumnGap(k, static_cast<float>(z), static_cast<float>(high))
                                             : LowerColumn(k, static_cast<float>(z));
                    // A cut from below makes the bottoms a full array.
                    bottoms = BottomRow(j);
                    if (taken > 0) {
                        removed += taken;
                        ++result.cellsChanged;
                        changedLo = std::min(changedLo, i);
                        changedHi = std::max(changedHi, i);
                    }
                    continue;
                }
                const float newTop = static_cast<float>(std::max(z, static_cast<double>(bottoms[i])));
                removed += static_cast<double>(top) - newTop;
                tops[i] = newTop;
                ++result.cellsChanged;
                changedLo = std::min(changedLo, i);
                changedHi = std::max(changedHi, i);
            }
            if (result.cellsChanged != countBefore)
                UpdateChunk(chunk, j);
        }
        // The tiles of the changed cells and of their neighbours, whose walls
        // now show more.
        if (changedHi >= 0)
            MarkDirty(std::max(0, changedLo - 1), std::max(0, j - 1), std::min(nx_ - 1, changedHi + 1),
                      std::min(ny_ - 1, j + 1));
    }
    result.removedVolume = removed * cell_ * cell_;
    return result;
}

bool SimulationStock::CutLevelChain(const CutterShape& tool, const double (*points)[3], int count,
                                    StockCutResult& result, const ChainArc* arcs, int arcCount)
{
#if !defined(ZAVEK_BALL_AVX2)
    (void)tool, (void)points, (void)count, (void)result, (void)arcs, (void)arcCount;
    return false;
#else
    if (count < 2 || IsEmpty() || !(tool.radius > 0) || !tool.IsFlat() || !HasAvx2() || !gaps_.empty())
        return false;
    const double r = tool.radius;
    const double shankRadius = tool.shankRadius > 0 ? tool.shankRadius : r;
    const bool shankTest = tool.cuttingLength > 0 && tool.length > tool.cuttingLength;
    // The eight-wide level path of a single move: the shank no wider and
    // no narrower than the tool.
    if (shankRadius > r || (shankTest && shankRadius < r))
        return false;
    const double z = points[0][2];
    double box[4] = {points[0][0], points[0][1], points[0][0], points[0][1]};
    for (int k = 0; k < count; ++k) {
        if (points[k][2] != z || !std::isfinite(points[k][0]) || !std::isfinite(points[k][1]) ||
            !std::isfinite(points[k][2]))
            return false;
        box[0] = std::min(box[0], points[k][0]), box[1] = std::min(box[1], points[k][1]);
        box[2] = std::max(box[2], points[k][0]), box[3] = std::max(box[3], points[k][1]);
    }
    // The arcs cut instead of their chords, with the boxes of their reaches.
    std::vector<ArcRows> arcRows;
    std::vector<int> arcOf;  // the arc of each usable one, by its index in arcs
    for (int q = 0; q < arcCount; ++q) {
        const ChainArc& a = arcs[q];
        const bool usable = a.first >= 0 && a.last > a.first && a.last < count && a.radius > 0 &&
                            std::isfinite(a.radius) && std::isfinite(a.cx) && std::isfinite(a.cy) &&
                            std::isfinite(a.start) && std::isfinite(a.sweep) &&
                            (q == 0 || a.first >= arcs[q - 1].last);
        arcOf.push_back(usable ? static_cast<int>(arcRows.size()) : -1);
        if (!usable)
            continue;
        arcRows.emplace_back(a, r);
        const double* b = arcRows.back().Box();
        box[0] = std::min(box[0], b[0]), box[1] = std::min(box[1], b[1]);
        box[2] = std::max(box[2], b[2]), box[3] = std::max(box[3], b[3]);
    }
    if (boundsStale_)
        UpdateBounds();
    const double invCell = 1 / cell_;
    const double bodyHeight = !(tool.length > 0) ? 1e300 : tool.length;
    const float deferAbove = bodyHeight < 1e30 ? static_cast<float>(z + bodyHeight + kChangeTolerance) : 3e38f;
    // The tiles of the chain's box: material above the tool's body anywhere
    // in it is cut column by column, move by move.
    const int ti0 = std::max(0, static_cast<int>(std::max(-1.0, std::floor((box[0] - r - x0_) * invCell))) / kTileCells);
    const int ti1 = std::min(TilesX() - 1,
                             static_cast<int>(std::min(1e9, std::floor((box[2] + r - x0_) * invCell))) / kTileCells);
    const int tj0 = std::max(0, static_cast<int>(std::max(-1.0, std::floor((box[1] - r - y0_) * invCell))) / kTileCells);
    const int tj1 = std::min(TilesY() - 1,
                             static_cast<int>(std::min(1e9, std::floor((box[3] + r - y0_) * invCell))) / kTileCells);
    if (deferAbove < 3e38f)
        for (int tj = tj0; tj <= tj1; ++tj)
            for (int ti = ti0; ti <= ti1; ++ti)
                if (TileAbove(ti, tj, deferAbove))
                    return false;
    lastCut_ = false;
    std::memcpy(lastEnd_, points[count - 1], sizeof lastEnd_);
    lastRadius_ = r;
    lastCorner_ = tool.cornerRadius;
    // The moves' reaches, row by row.
    struct Reach {
        StadiumRows rows;
        int j0, j1;
        // The points' indices of its first move's start and of its last
        // move's start, and whether its start circle is its own.
        int start, from;
        bool withStart;
        // Along the columns: the rows of the band (their centres' y) and
        // the columns every one of them spans.
        bool columns = false;
        double bandY0 = 0, bandY1 = 0;
        int bandI0 = 0, bandI1 = -1;
        int arc = -1;  // a run of chords as its arc (arcRows)
    };
    std::vector<Reach> moves;
    moves.reserve(static_cast<std::size_t>(count - 1));
    int j0 = ny_, j1 = -1;
    bool lastTaken = false;  // the move before this one is among them
    // Whether the moves from a through b and on to c run along one row or
    // one column of the grid the same way (the samples of a straight move).
    auto goesOn = [](const double* a, const double* b, const double* c) {
        if (a[1] == b[1] && b[1] == c[1])
            return (b[0] - a[0] > 0 && c[0] - b[0] > 0) || (b[0] - a[0] < 0 && c[0] - b[0] < 0);
        if (a[0] == b[0] && b[0] == c[0])
            return (b[1] - a[1] > 1e-9 && c[1] - b[1] > 1e-9) || (b[1] - a[1] < -1e-9 && c[1] - b[1] < -1e-9);
        return false;
    };
    int nextArc = 0;
    for (int k = 0; k + 1 < count; ++k) {
        while (nextArc < arcCount && arcs[nextArc].first < k)
            ++nextArc;
        if (nextArc < arcCount && arcs[nextArc].first == k && arcOf[static_cast<std::size_t>(nextArc)] >= 0) {
            // The chords k .. last - 1 as their arc; the move after it keeps its start circle.
            const int q = arcOf[static_cast<std::size_t>(nextArc)];
            const ArcRows& rows = arcRows[static_cast<std::size_t>(q)];
            double y0, y1;
            rows.Rows(y0, y1);
            const double* b = rows.Box();
            const int ja = std::max(0, static_cast<int>(std::max(-1.0, std::floor((y0 - y0_) / cell_ - 0.5))));
            const int jb = std::min(ny_ - 1, static_cast<int>(std::min(1e9, std::ceil((y1 - y0_) / cell_ - 0.5))));
            const bool taken = !(ja > jb || b[2] + r < x0_ || b[0] - r > x0_ + nx_ * cell_);
            k = arcs[nextArc].last - 1;
            ++nextArc;
            lastTaken = false;
            if (!taken)
                continue;
            j0 = std::min(j0, ja);
            j1 = std::max(j1, jb);
            moves.push_back({StadiumRows(0, 0, 0, 0, r), ja, jb, -2, -2, true});
            moves.back().arc = q;
            continue;
        }
        const double* a = points[k];
        const double* b = points[k + 1];
        const int ja = std::max(0, static_cast<int>(std::floor((std::min(a[1], b[1]) - r - y0_) / cell_ - 0.5)));
        const int jb = std::min(ny_ - 1, static_cast<int>(std::ceil((std::max(a[1], b[1]) + r - y0_) / cell_ - 0.5)));
        const bool taken = !(ja > jb || std::max(a[0], b[0]) + r < x0_ || std::min(a[0], b[0]) - r > x0_ + nx_ * cell_);
        const bool startShared = lastTaken;
        lastTaken = taken;
        if (!taken)
            continue;
        j0 = std::min(j0, ja);
        j1 = std::max(j1, jb);
        if (startShared && moves.back().from + 1 == k && goesOn(points[moves.back().from], a, b)) {
            // On along the move before: one reach from its start to this end. A
            // row crosses both or their end circles, and within the union of
            // their reaches the row's span is the band's (the sides lie the
            // radius off the line exactly), beyond it the nearest end circle's:
            // the same span, bit for bit, as the two give together.
            Reach& last = moves.back();
            const double* s = points[last.start];
            last.rows = StadiumRows(s[0], s[1], b[0], b[1], r, last.withStart);
            last.j0 = std::min(last.j0, ja);
            last.j1 = std::max(last.j1, jb);
            last.from = k;
            continue;
        }
        // The start circle is the end circle of the move before.
        moves.push_back({StadiumRows(a[0], a[1], b[0], b[1], r, !startShared), ja, jb, k, k, !startShared});
    }
    const float zf = static_cast<float>(z);
    const float tol = static_cast<float>(kChangeTolerance);
    const float rowSkip = static_cast<float>(z + kChangeTolerance);
    const float shankLevel = shankTest ? static_cast<float>(z + tool.cuttingLength + kChangeTolerance) : 3e38f;
    const int wholeHi = (nx_ & ~7) - 1;  // the last column of the rows' last whole run
    double removed = 0;
    std::vector<std::array<int, 2>>& spans = levelSpans_;
    // The reaches by their first row: a row looks at those whose rows it is among.
    std::sort(moves.begin(), moves.end(), [](const Reach& p, const Reach& q) { return p.j0 < q.j0; });
    for (Reach& m : moves) {
        double xa, xb;
        m.columns = m.rows.AlongColumns(m.bandY0, m.bandY1, xa, xb);
        if (m.columns) {
            m.bandI0 = std::max(0, CeilIndex((xa - x0_) * invCell - 0.5 - 1e-9));
            m.bandI1 = std::min(nx_ - 1, FloorIndex((xb - x0_) * invCell - 0.5 + 1e-9));
        }
    }
    // The columns a row's spans cover, a bit each (a word more at the end,
    // always clear), where a row has many spans.
    std::vector<std::uint64_t>& cover = levelCover_;
    cover.assign(static_cast<std::size_t>(nx_ + 63) / 64 + 1, 0);
    constexpr std::size_t kSortedSpans = 8;
    std::vector<std::size_t> active;
    std::size_t nextMove = 0;
    for (int j = j0; j <= j1; ++j) {
        if ((j == j0 || j % kTileCells == 0) && !BandAbove(ti0, ti1, j / kTileCells, rowSkip)) {
            // A band of tiles where nothing stands above the level.
            j = std::min(j1, (j / kTileCells + 1) * kTileCells - 1);
            continue;
        }
        const double cy = CentreY(j);
        spans.clear();
        for (; nextMove < moves.size() && moves[nextMove].j0 <= j; ++nextMove)
            active.push_back(nextMove);
        for (std::size_t q = 0; q < active.size();) {
            const Reach& m = moves[active[q]];
            if (m.j1 < j) {
                active[q] = active.back();
                active.pop_back();
                continue;
            }
            ++q;
            if (m.arc >= 0) {
                double xa[6], xb[6];
                const int n = arcRows[static_cast<std::size_t>(m.arc)].Row(cy, xa, xb);
                for (int q = 0; q < n; ++q) {
                    const int i0 = std::max(0, CeilIndex((xa[q] - x0_) * invCell - 0.5 - 1e-9));
                    const int i1 = std::min(nx_ - 1, FloorIndex((xb[q] - x0_) * invCell - 0.5 + 1e-9));
                    if (i0 <= i1)
                        spans.push_back({i0, i1});
                }
                continue;
            }
            if (m.columns && cy >= m.bandY0 && cy <= m.bandY1) {
                if (m.bandI0 <= m.bandI1)
                    spans.push_back({m.bandI0, m.bandI1});
                continue;
            }
            double xa, xb;
            if (!m.rows.Row(cy, xa, xb))
                continue;
            const int i0 = std::max(0, CeilIndex((xa - x0_) * invCell - 0.5 - 1e-9));
            const int i1 = std::min(nx_ - 1, FloorIndex((xb - x0_) * invCell - 0.5 + 1e-9));
            if (i0 <= i1)
                spans.push_back({i0, i1});
        }
        if (spans.empty())
            continue;
        if (spans.size() <= kSortedSpans) {
            std::sort(spans.begin(), spans.end());
        } else {
            // Many spans (the rings of an offset pass): their union through
            // the bits of the columns, as runs of columns.
            std::size_t w0 = cover.size(), w1 = 0;
            for (const auto& sp : spans) {
                const std::size_t a = static_cast<std::size_t>(sp[0]), b = static_cast<std::size_t>(sp[1]);
                const std::size_t wa = a >> 6, wb = b >> 6;
                const std::uint64_t first = ~0ull << (a & 63), last = ~0ull >> (63 - (b & 63));
                if (wa == wb) {
                    cover[wa] |= first & last;
                } else {
                    cover[wa] |= first;
                    for (std::size_t w = wa + 1; w < wb; ++w)
                        cover[w] = ~0ull;
                    cover[wb] |= last;
                }
                w0 = std::min(w0, wa);
                w1 = std::max(w1, wb);
            }
            spans.clear();
            std::size_t w = w0;
            std::uint64_t bits = cover[w];
            for (;;) {
                while (!bits && w < w1)
                    bits = cover[++w];
                if (!bits)
                    break;
                const int from = static_cast<int>(w * 64) + __builtin_ctzll(bits);
                // The first clear bit after it (the last word is always clear).
                std::uint64_t gap = ~bits & (~0ull << (from & 63));
                while (!gap)
                    gap = ~cover[++w];
                const int to = static_cast<int>(w * 64) + __builtin_ctzll(gap) - 1;
                spans.push_back({from, to});
                bits = w <= w1 ? cover[w] & (~0ull << ((to + 1) & 63)) : 0;
            }
            std::fill(cover.begin() + static_cast<std::ptrdiff_t>(w0), cover.begin() + static_cast<std::ptrdiff_t>(w1) + 1, 0);
        }
        float* tops = &top_[Index(0, j)];
        const float* bottoms = BottomRow(j);
        float* chunkMax = &chunkMax_[static_cast<std::size_t>(j) * chunksX_];
        const float* chunkBottom = &chunkBottomMax_[static_cast<std::size_t>(j) * chunksX_];
        if (j < j1) {
            // The next row's first and last runs, fetched while this one is cut.
            const float* next = &top_[Index(0, j + 1)];
            __builtin_prefetch(next + (spans.front()[0] & ~7), 1);
            __builtin_prefetch(next + (spans.back()[1] & ~7), 1);
        }
        for (std::size_t s = 0; s < spans.size();) {
            // The spans that overlap or touch, as one.
            const int i0 = spans[s][0];
            int i1 = spans[s][1];
            for (++s; s < spans.size() && spans[s][0] <= i1 + 1; ++s)
                i1 = std::max(i1, spans[s][1]);
            RowTally tally;
            tally.lo = nx_;
            tally.hi = -1;
            const int hi = std::min(i1, wholeHi);
            if (i0 <= hi)
                LevelRowAvx2(zf, tops, bottoms, chunkMax, chunkBottom, i0, hi, rowSkip, shankLevel, tol, deferAbove,
                             nullptr, &runLevel_[static_cast<std::size_t>(j) * chunksX_],
                             static_cast<std::size_t>(j) * chunksX_, levelRuns_, tally);
            // The columns past the row's last whole run, one by one.
            const int tail = std::max(i0, hi + 1);
            for (int chunk = tail / kChunkCells; tail <= i1 && chunk <= i1 / kChunkCells; ++chunk) {
                if (chunkMax[chunk] <= rowSkip)
                    continue;
                SettleRun(static_cast<std::size_t>(j) * chunksX_ + chunk);
                const int cs = std::max(tail, chunk * kChunkCells), ce = std::min(i1, chunk * kChunkCells + 7);
                bool changed = false;
                for (int i = cs; i <= ce; ++i) {
                    const float t = tops[i];
                    tally.shankHit = tally.shankHit || (t > shankLevel && t > bottoms[i]);
                    const float lowered = t > zf + tol ? std::min(t, std::max(zf, bottoms[i])) : t;
                    if (lowered == t)
                        continue;
                    tally.removed += t - lowered;
                    ++tally.changed;
                    tally.lo = std::min(tally.lo, i);
                    tally.hi = std::max(tally.hi, i);
                    tops[i] = lowered;
                    changed = true;
                }
                if (changed)
                    UpdateChunk(chunk, j);
            }
            removed += tally.removed;
            result.cellsChanged += tally.changed;
            result.shankHit = result.shankHit || tally.shankHit;
            staleLevelRuns_ += static_cast<std::size_t>(tally.settled);
            // The tiles of the changed cells and of their neighbours.
            if (tally.hi >= 0)
                MarkDirty(std::max(0, tally.lo - 1), std::max(0, j - 1), std::min(nx_ - 1, tally.hi + 1),
                          std::min(ny_ - 1, j + 1));
        }
    }
    result.removedVolume = removed * cell_ * cell_;
    return true;
#endif
}

bool SimulationStock::LevelCutClear(const CutterShape& tool, double z, double x0, double y0, double x1, double y1)
{
    if (IsEmpty() || boundsStale_ || tileMax_.empty() || !gaps_.empty() || !tool.IsFlat() || !(tool.radius > 0) ||
        !std::isfinite(z) || !(x0 <= x1) || !(y0 <= y1))
        return false;
    const double r = tool.radius;
    const double reach = std::max(r, tool.shankRadius > 0 ? tool.shankRadius : r);
    const bool shankTest = tool.cuttingLength > 0 && tool.length > tool.cuttingLength;
    const double height = shankTest ? tool.cuttingLength : tool.length > 0 ? tool.length : 1e300;
    if (height > 1e30)
        return true;
    // Below the levels the cuts compare with (the tolerance above them left out).
    const float level = static_cast<float>(z + height);
    const double invCell = 1 / cell_;
    const int ti0 = std::max(0, static_cast<int>(std::max(-1.0, std::floor((x0 - reach - x0_) * invCell))) / kTileCells);
    const int ti1 = std::min(TilesX() - 1,
                             static_cast<int>(std::min(1e9, std::floor((x1 + reach - x0_) * invCell))) / kTileCells);
    const int tj0 = std::max(0, static_cast<int>(std::max(-1.0, std::floor((y0 - reach - y0_) * invCell))) / kTileCells);
    const int tj1 = std::min(TilesY() - 1,
                             static_cast<int>(std::min(1e9, std::floor((y1 + reach - y0_) * invCell))) / kTileCells);
    for (int tj = tj0; tj <= tj1; ++tj)
        for (int ti = ti0; ti <= ti1; ++ti)
            if (TileAbove(ti, tj, level))
                return false;
    return true;
}

void SimulationStock::MarkDirty(int i0, int j0, int i1, int j1)
{
    const int tilesX = TilesX();
    const int tj0 = j0 / kTileCells, tj1 = j1 / kTileCells, ti0 = i0 / kTileCells, ti1 = i1 / kTileCells;
    if (tj0 == tj1 && tj0 == markedTj_ && ti0 >= markedTi0_ && ti1 <= markedTi1_)
        return;
    markedTj_ = tj0 == tj1 ? tj0 : -1;
    markedTi0_ = ti0;
    markedTi1_ = ti1;
    for (int tj = tj0; tj <= tj1; ++tj)
        for (int ti = ti0; ti <= ti1; ++ti) {
            const std::size_t tile = static_cast<std::size_t>(tj) * tilesX + ti;
            if (!dirty_[tile]) {
                dirty_[tile] = 1;
                dirtyList_.push_back(static_cast<int>(tile));
            }
        }
}

void SimulationStock::MarkAllDirty()
{
    if (!IsEmpty())
        MarkDirty(0, 0, nx_ - 1, ny_ - 1);
}

std::vector<int> SimulationStock::TakeDirtyTiles()
{
    std::vector<int> tiles;
    tiles.swap(dirtyList_);
    markedTj_ = -1;
    for (int t : tiles)
        dirty_[static_cast<std::size_t>(t)] = 0;
    return tiles;
}

std::size_t SimulationStock::MemoryBytes() const
{
    return (top_.capacity() + bottom_.capacity() + chunkMax_.capacity() + chunkBottomMax_.capacity()) * sizeof(float) +
           dirty_.capacity() + dirtyList_.capacity() * sizeof(int) + runGaps_.capacity() + gaps_.size() * 64;
}
