#pragma once
// Lane reductions and change tallies shared by the stock's wide (AVX2) row
// loops; only compiled into functions built for AVX2.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

#include <algorithm>

// The highest of the eight lanes.
__attribute__((target("avx2"), always_inline)) inline float HorizontalMax8(__m256 v)
{
    __m128 h = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    h = _mm_max_ps(h, _mm_movehl_ps(h, h));
    h = _mm_max_ss(h, _mm_shuffle_ps(h, h, 1));
    return _mm_cvtss_f32(h);
}

// The sum of the eight lanes (pairwise, in the order the loops always used).
__attribute__((target("avx2"), always_inline)) inline float HorizontalSum8(__m256 v)
{
    __m128 s4 = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s4 = _mm_add_ps(s4, _mm_movehl_ps(s4, s4));
    s4 = _mm_add_ss(s4, _mm_shuffle_ps(s4, s4, 1));
    return _mm_cvtss_f32(s4);
}

// Counts the columns of a lane mask (first column `base`) as changed and
// widens the tally's changed span over them.
template <class Tally>
inline void TallyMask(Tally& t, int base, int mask)
{
    const unsigned m = static_cast<unsigned>(mask);
    t.changed += __builtin_popcount(m);
    t.lo = std::min(t.lo, base + __builtin_ctz(m));
    t.hi = std::max(t.hi, base + 31 - __builtin_clz(m));
}
#endif
