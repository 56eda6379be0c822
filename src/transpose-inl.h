// Square tiles transposed in registers, compiled once per SIMD target: the
// floating-point kernels run their vectors across blocks, so W rows of W
// elements (W = lanes per vector) are loaded from W blocks and turned into W
// columns, lane b of column c holding element c of block b.

#if defined(KORVANTA_TRANSPOSE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KORVANTA_TRANSPOSE_INL_H_
#undef KORVANTA_TRANSPOSE_INL_H_
#else
#define KORVANTA_TRANSPOSE_INL_H_
#endif

#include <cstddef>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// In-register transpose within each 128-bit block: for vectors of one block
// (or less) the whole W x W tile, rows[r] lane c becoming rows[c] lane r.
// 256-bit tiles are loaded so that this is all they need (load_transposed);
// AVX-512 has its own overloads below.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void transpose_tile(D d, V* rows) {
  constexpr size_t W = hn::MaxLanes(D());
#if HWY_TARGET == HWY_SCALAR
  static_assert(W == 1, "scalar vectors have one lane");
  (void)d;
  (void)rows;
#else
  if constexpr (W > 1) {
    using T = hn::TFromD<D>;
    constexpr size_t L = 16 / sizeof(T) < W ? 16 / sizeof(T) : W;  // lanes per 128-bit block
    static_assert(W / L <= 2, "512-bit vectors take the AVX-512 overloads");
    if constexpr (L == 4) {
      const hn::Repartition<double, D> d64;
      for (size_t g = 0; g < W; g += 4) {
        const V t0 = hn::InterleaveLower(d, rows[g], rows[g + 1]);
        const V t1 = hn::InterleaveUpper(d, rows[g], rows[g + 1]);
        const V t2 = hn::InterleaveLower(d, rows[g + 2], rows[g + 3]);
        const V t3 = hn::InterleaveUpper(d, rows[g + 2], rows[g + 3]);
        rows[g] = hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, t0), hn::BitCast(d64, t2)));
        rows[g + 1] = hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, t0), hn::BitCast(d64, t2)));
        rows[g + 2] = hn::BitCast(d, hn::InterleaveLower(d64, hn::BitCast(d64, t1), hn::BitCast(d64, t3)));
        rows[g + 3] = hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, t1), hn::BitCast(d64, t3)));
      }
    } else {
      static_assert(L == 2, "128-bit blocks hold two or four lanes");
      for (size_t g = 0; g < W; g += 2) {
        const V t0 = hn::InterleaveLower(d, rows[g], rows[g + 1]);
        rows[g + 1] = hn::InterleaveUpper(d, rows[g], rows[g + 1]);
        rows[g] = t0;
      }
    }
  }
#endif
}

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
// AVX-512: four rounds of two-source shuffles for floats, three for doubles,
// one instruction per vector and round (the portable sequence above takes
// more). The last two rounds move whole 128-bit blocks, the same for both
// types: x[L g + q] (L lanes per block, g < 4, q < L) holds, in block b,
// rows L g .. L g + L - 1 of column L b + q; out[c] becomes column c.
// They take about a sixth of the floats' time at few iterations, yet nothing
// tried in their place (half loads, broadcasts and blends, gathers) ran
// faster (Zen 5; docs/tuning.md, section Transposes).
template <size_t L>
HWY_INLINE void transpose_128bit_blocks(const __m512* x, __m512* out) {
  // Blocks 0 and 2 of the first source, then of the second; and blocks 1
  // and 3 likewise.
  constexpr int even_blocks = _MM_SHUFFLE(2, 0, 2, 0);
  constexpr int odd_blocks = _MM_SHUFFLE(3, 1, 3, 1);
  __m512 t[4 * L];
  for (size_t q = 0; q < L; ++q) {
    for (size_t g = 0; g < 4 * L; g += 2 * L) {
      t[g + q] = _mm512_shuffle_f32x4(x[g + q], x[g + q + L], even_blocks);
      t[g + q + L] = _mm512_shuffle_f32x4(x[g + q], x[g + q + L], odd_blocks);
    }
  }
  for (size_t i = 0; i < 2 * L; ++i) {
    const size_t q = i % L, odd = i / L;
    out[q + L * odd] = _mm512_shuffle_f32x4(t[i], t[i + 2 * L], even_blocks);
    out[q + L * odd + 2 * L] = _mm512_shuffle_f32x4(t[i], t[i + 2 * L], odd_blocks);
  }
}

HWY_INLINE void transpose_tile(hn::Simd<float, 16, 0>, hn::Vec512<float>* rows) {
  __m512 t[16], u[16], out[16];
  for (size_t i = 0; i < 16; i += 2) {
    t[i] = _mm512_unpacklo_ps(rows[i].raw, rows[i + 1].raw);
    t[i + 1] = _mm512_unpackhi_ps(rows[i].raw, rows[i + 1].raw);
  }
  for (size_t i = 0; i < 16; i += 4) {
    for (size_t h = 0; h < 2; ++h) {
      const __m512d a = _mm512_castps_pd(t[i + h]), b = _mm512_castps_pd(t[i + h + 2]);
      u[i + 2 * h] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, b));
      u[i + 2 * h + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, b));
    }
  }
  transpose_128bit_blocks<4>(u, out);
  for (size_t c = 0; c < 16; ++c) rows[c].raw = out[c];
}

HWY_INLINE void transpose_tile(hn::Simd<double, 8, 0>, hn::Vec512<double>* rows) {
  __m512 t[8], out[8];
  for (size_t i = 0; i < 8; i += 2) {
    t[i] = _mm512_castpd_ps(_mm512_unpacklo_pd(rows[i].raw, rows[i + 1].raw));
    t[i + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(rows[i].raw, rows[i + 1].raw));
  }
  transpose_128bit_blocks<2>(t, out);
  for (size_t c = 0; c < 8; ++c) rows[c].raw = _mm512_castps_pd(out[c]);
}
#endif

// Loads the W x W tile whose row b starts at row0 + b * stride, transposed:
// afterwards lane b of rows[c] holds element c of row b.
template <class D, class V = hn::Vec<D>, class T = hn::TFromD<D>>
HWY_INLINE void load_transposed(D d, const T* row0, size_t stride, V* rows) {
  constexpr size_t W = hn::MaxLanes(D());
#if HWY_TARGET != HWY_SCALAR
  constexpr size_t L = 16 / sizeof(T);  // lanes per 128-bit block
  if constexpr (W == 2 * L) {
    // 256 bits: vector g L + r holds elements g L .. g L + L - 1 of row r in
    // its low block and of row L + r in its high block, so the transposes
    // within the blocks leave whole columns. Processors that split 256-bit
    // operations take several times longer for a shuffle across the blocks
    // than for the half loads that replace it (docs/tuning.md, Transposes).
    const hn::Half<D> dh;
    for (size_t g = 0; g < 2; ++g) {
      for (size_t r = 0; r < L; ++r) {
        rows[g * L + r] = hn::Combine(d, hn::LoadU(dh, row0 + (L + r) * stride + g * L),
                                      hn::LoadU(dh, row0 + r * stride + g * L));
      }
    }
  } else
#endif
  {
    for (size_t b = 0; b < W; ++b) rows[b] = hn::LoadU(d, row0 + b * stride);
  }
  transpose_tile(d, rows);
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_TRANSPOSE_INL_H_
