// The block kernel, compiled once per SIMD target (re-included by
// hwy/foreach_target.h). Every element of a block goes through compute_iters
// multiply-add iterations spread over eight lanes; the lanes are summed in
// order and the sums accumulated into the block result, all in the element
// type: floats and doubles rounded after every operation, ints modulo 2^32.
//
// Floats and doubles: the additions of a block form one long chain that must
// keep its order, so the vectors run across blocks instead: vector lane b
// holds element i of block b, and every lane runs exactly the sequential
// algorithm of its own block. W consecutive blocks (W = lanes per vector) are
// loaded as a W x W tile per step and transposed in registers.
// Ints: sums modulo 2^32 may be regrouped, so the vectors run across the
// elements of one block and the lane sums are reduced at the end.

#if defined(KORVANTA_BLOCK_KERNEL_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KORVANTA_BLOCK_KERNEL_INL_H_
#undef KORVANTA_BLOCK_KERNEL_INL_H_
#else
#define KORVANTA_BLOCK_KERNEL_INL_H_
#endif

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hwy/cache_control.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

inline constexpr uint64_t lane_count = 8;
inline constexpr uint64_t block_length = 4096;

// Block results are summed in the element type; ints as uint32_t, whose
// arithmetic is defined to wrap.
template <typename T>
using KernelArith = std::conditional_t<std::is_integral_v<T>, uint32_t, T>;

// Iterations that lane k receives: the low lanes take the surplus.
constexpr uint64_t lane_iterations(uint64_t compute_iters, uint64_t k) {
  return compute_iters / lane_count + (k < compute_iters % lane_count ? 1 : 0);
}

// Arithmetic of one element: each iteration adds its lane's constant, the
// lane sum and the block result add eight more, and the updated lanes share
// their first product v * v.
constexpr uint64_t additions_per_element(uint64_t compute_iters) { return compute_iters + lane_count; }
constexpr uint64_t multiplications_per_element(uint64_t compute_iters) {
  const uint64_t updated_lanes = compute_iters < lane_count ? compute_iters : lane_count;
  return compute_iters == 0 ? 0 : compute_iters - (updated_lanes - 1);
}

// ---------------------------------------------------------------------------
// Lane arithmetic shared by all element types.

// Additions of one element that run on the multiply-add units as x * 1 + y,
// which rounds exactly like x + y: additions outnumber multiplications, and
// the two kinds issue on separate pipes. Short chains move additions of the
// lane sum; long chains move first additions v * v + ck, which keeps the
// serial lane sum that ends them on the faster adders. AVX2 moves at most
// one: measured on an AVX2 processor whose multiply-add is slower than its
// add and shares the adders' resources, every further one cost 5 to 30 %.
template <typename T, uint64_t compute_iters>
constexpr size_t fused_additions() {
#if HWY_TARGET > HWY_AVX2
  return 0;  // no multiply-add units: x * 1 + y would cost two operations
#endif
  if (!hwy::IsFloat<T>()) return 0;
  const uint64_t moved = (additions_per_element(compute_iters) - multiplications_per_element(compute_iters)) / 2;
  const uint64_t most = HWY_TARGET <= HWY_AVX3 ? lane_count - 1 : 1;
  return moved < most ? moved : most;
}

// Vector registers of the target: 32 with AVX-512, 16 below it.
inline constexpr size_t vector_registers = HWY_TARGET <= HWY_AVX3 ? 32 : 16;

// Element vectors that lane_totals processes side by side. Single-round
// lanes: eight, so that eight serial lane sums overlap. Longer chains: two,
// with several lanes in flight (lanes_in_flight), which keeps the chains
// many and the registers enough; measured best on every count. With 16
// registers, eight floating-point lanes of two elements and the constants
// overrun them (the spills cost floats a third of the rate): one element
// there.
template <typename T, uint64_t compute_iters>
constexpr size_t elements_side_by_side(size_t available) {
  const size_t long_chains = vector_registers < 32 && hwy::IsFloat<T>() ? 1 : 2;
  const size_t wanted = lane_iterations(compute_iters, 0) <= 1 ? 8 : long_chains;
  return wanted < available ? wanted : available;
}

// Lanes whose chains lane_totals runs at the same time in long chains, each
// lane as one chain per element. The out-of-order window overlaps the next
// lanes with the current ones only while the chains are short, so the
// longest need all eight lanes at once: two lanes were measured faster for
// integer chains below 32 rounds, eight everywhere else.
template <typename T, uint64_t compute_iters>
constexpr size_t lanes_in_flight() {
  if (hwy::IsFloat<T>()) return lane_count;
  return lane_iterations(compute_iters, 0) >= 32 ? lane_count : 2;
}

// Lane totals of `count` element vectors v[0..count), side by side so that
// their dependency chains overlap. Loops have constant trip counts and are
// unrolled; only the rounds of long chains stay a loop, unrolled four
// rounds deep, since fully unrolled code outgrows the decoded-instruction
// cache and halves the throughput.
template <uint64_t compute_iters, size_t count, class D, class V = hn::Vec<D>>
HWY_INLINE void lane_totals(D d, const V* c, const V* v, V* total) {
  using T = hn::TFromD<D>;
  constexpr size_t fused = fused_additions<T, compute_iters>();
  constexpr uint64_t rounds = lane_iterations(compute_iters, 0);
  const V one = hn::Set(d, T{1});
  (void)one;
  if constexpr (rounds <= 1) {
    // At most one iteration per lane: each lane is formed right where it is
    // added to the running sum, and the first additions of that sum run on
    // the multiply-add units.
    V square[count];
#pragma GCC unroll 16
    for (size_t e = 0; e < count; ++e) square[e] = hn::Mul(v[e], v[e]);
#pragma GCC unroll 16
    for (size_t e = 0; e < count; ++e) {
      total[e] = compute_iters > 0 ? hn::Add(square[e], c[0]) : v[e];
    }
#pragma GCC unroll 8
    for (size_t k = 1; k < lane_count; ++k) {
#pragma GCC unroll 16
      for (size_t e = 0; e < count; ++e) {
        const V lane = k < compute_iters ? hn::Add(square[e], c[k]) : v[e];
        if constexpr (fused > 0) {
          if (k <= fused) {
            total[e] = hn::MulAdd(total[e], one, lane);
            continue;
          }
        }
        total[e] = hn::Add(total[e], lane);
      }
    }
  } else {
    // Lanes are worked lanes_at_once at a time, each as `count` independent
    // chains, and added to the running lane sum as soon as they are done:
    // that keeps the live registers few and the chains many.
    constexpr size_t lanes_at_once = lanes_in_flight<T, compute_iters>();
    constexpr uint64_t common = compute_iters / lane_count;  // rounds of every lane
    constexpr uint64_t surplus = compute_iters % lane_count;  // lanes with one more
    static_assert(common >= 1, "lane 0 has two rounds or more, so every lane has one");
    V square[count];
#pragma GCC unroll 16
    for (size_t e = 0; e < count; ++e) square[e] = hn::Mul(v[e], v[e]);
#pragma GCC unroll 8
    for (size_t k0 = 0; k0 < lane_count; k0 += lanes_at_once) {
      V t[lanes_at_once][count];
      // First round: every updated lane starts with v * v + ck.
#pragma GCC unroll 8
      for (size_t k = 0; k < lanes_at_once; ++k) {
#pragma GCC unroll 16
        for (size_t e = 0; e < count; ++e) {
          if constexpr (fused > 0) {
            if (k0 + k < fused) {
              t[k][e] = hn::MulAdd(square[e], one, c[k0 + k]);
              continue;
            }
          }
          t[k][e] = hn::Add(square[e], c[k0 + k]);
        }
      }
      const auto round = [&](size_t lanes) HWY_ATTR {
#pragma GCC unroll 8
        for (size_t k = 0; k < lanes; ++k) {
#pragma GCC unroll 16
          for (size_t e = 0; e < count; ++e) t[k][e] = hn::Add(hn::Mul(t[k][e], t[k][e]), c[k0 + k]);
        }
      };
      // The common rounds after the first: a loop of unrolled steps, since
      // fully unrolled code outgrows the decoded-instruction cache. Four
      // rounds per step measured faster than eight for 13 to 16 rounds
      // (the eight-round remainder ran slower) and no slower elsewhere.
      // Left to itself the compiler unrolls loops of up to four steps
      // completely. Measured on one processor, AVX2 ran doubles at 104 to
      // 160 iterations 12 to 18 % slower so, while SSE4 ran them up to 1.5
      // times faster; AVX-512 keeps the compiler's choice it was tuned with.
      constexpr uint64_t more = common - 1;
      constexpr uint64_t unrolled = 4;
#if HWY_TARGET == HWY_AVX2
#pragma GCC unroll 1
#endif
      for (uint64_t r = 0; r < more / unrolled; ++r) {
#pragma GCC unroll 8
        for (uint64_t u = 0; u < unrolled; ++u) round(lanes_at_once);
      }
#pragma GCC unroll 8
      for (uint64_t u = 0; u < more % unrolled; ++u) round(lanes_at_once);
      // The surplus round of the low lanes.
      if (surplus > k0) {
        round(surplus - k0 < lanes_at_once ? surplus - k0 : lanes_at_once);
      }
#pragma GCC unroll 8
      for (size_t k = 0; k < lanes_at_once; ++k) {
#pragma GCC unroll 16
        for (size_t e = 0; e < count; ++e) {
          if (k0 + k == 0) {
            total[e] = t[k][e];
          } else {
            total[e] = hn::Add(total[e], t[k][e]);  // left to right, as the rounding demands
          }
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Floating point: W blocks side by side.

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
template <size_t L>
HWY_INLINE void transpose_128bit_blocks(const __m512* x, __m512* out) {
  __m512 t[4 * L];
  for (size_t q = 0; q < L; ++q) {
    for (size_t g = 0; g < 4 * L; g += 2 * L) {
      t[g + q] = _mm512_shuffle_f32x4(x[g + q], x[g + q + L], 0x88);
      t[g + q + L] = _mm512_shuffle_f32x4(x[g + q], x[g + q + L], 0xdd);
    }
  }
  for (size_t i = 0; i < 2 * L; ++i) {
    const size_t q = i % L, odd = i / L;
    out[q + L * odd] = _mm512_shuffle_f32x4(t[i], t[i + 2 * L], 0x88);
    out[q + L * odd + 2 * L] = _mm512_shuffle_f32x4(t[i], t[i + 2 * L], 0xdd);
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
    // than for the half loads that replace it (measured on one: +7 to +13 %
    // at 0 to 8 iterations).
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

// How far ahead of the tile each row is prefetched, in bytes.
inline constexpr size_t prefetch_distance = 1024;

// Whether the kernel also fetches the next group of blocks, line by line in
// address order, while it works on the current one.
template <typename T, uint64_t compute_iters>
constexpr bool prefetch_next_group() {
  return std::is_same_v<T, float> && lane_iterations(compute_iters, 0) >= 2;
}

// Whether a tile of W element vectors is loaded, transposed and used in
// registers, rather than through the ring of transposed tiles that lets the
// loads run ahead of the arithmetic at the cost of a store and a load per
// vector. Without AVX-512, where a tile holds at most 80 vector operations
// (single-round lanes), the out-of-order window overlaps the next tile's
// loads by itself: measured on an AVX2 processor whose reorder buffer holds
// about 190 micro-operations (two per 256-bit operation), registers ran
// floats at 0 and 1 iterations 4 to 8 % and doubles at 0 to 3 iterations
// 11 to 19 % faster, and larger tiles 2 to 6 % slower; its SSE4 code, with
// tiles half as large, ran 1.2 to 1.8 times faster from 0 to 8 iterations.
// AVX-512 keeps the ring, which its tuning was measured with.
template <typename T, uint64_t compute_iters, size_t W>
constexpr bool tiles_in_registers() {
  if (HWY_TARGET <= HWY_AVX3 || lane_iterations(compute_iters, 0) > 1) return false;
  return W * (additions_per_element(compute_iters) + multiplications_per_element(compute_iters)) <= 80;
}

// Block results of lanes(d) consecutive blocks of block_length elements.
template <class D, uint64_t compute_iters, uint64_t block_length_, class T = hn::TFromD<D>>
HWY_INLINE void cross_block_kernel(D d, const T* first_block, T* results) {
  using V = hn::Vec<D>;
  constexpr size_t W = hn::MaxLanes(D());
  static_assert(block_length_ % W == 0 && block_length_ >= lane_count, "whole tiles");

  // c[k] lane b is element k of block b.
  HWY_ALIGN T head[lane_count][W];
  for (size_t b = 0; b < W; ++b) {
    for (size_t k = 0; k < lane_count; ++k) head[k][b] = first_block[b * block_length_ + k];
  }
  V c[lane_count];
  for (size_t k = 0; k < lane_count; ++k) c[k] = hn::Load(d, head[k]);

  constexpr size_t side_by_side = elements_side_by_side<T, compute_iters>(W / 2 > 0 ? W / 2 : 1);
  // W rows advance side by side, more streams than the hardware prefetchers
  // follow: fetch each row a few cache lines ahead of tile i.
  const auto prefetch_rows = [&](size_t i) HWY_ATTR {
    for (size_t b = 0; b < W; ++b) {
      hwy::Prefetch(first_block + b * block_length_ + i + prefetch_distance / sizeof(T));
    }
  };
  V result = hn::Zero(d);
  // Lane totals of the element vectors v[0 .. side_by_side), added to the
  // block results in element order.
  const auto add_elements = [&](const V* v) HWY_ATTR {
    V total[side_by_side];
    lane_totals<compute_iters, side_by_side>(d, c, v, total);
    for (size_t e = 0; e < side_by_side; ++e) result = hn::Add(result, total[e]);
  };

  if constexpr (tiles_in_registers<T, compute_iters, W>()) {
    for (size_t i = 0; i < block_length_; i += W) {
      prefetch_rows(i);
      V rows[W];
      load_transposed(d, first_block + i, block_length_, rows);
      for (size_t j = 0; j < W; j += side_by_side) add_elements(rows + j);
    }
  } else {
    // Transposed tiles go through a small ring of buffers: each tile is
    // loaded and transposed two tiles before it is used, halfway through
    // the current one, where its latency hides behind independent
    // arithmetic (measured: two tiles ahead beat one and three at low
    // counts).
    constexpr size_t halfway = W / 2 / side_by_side * side_by_side;
    constexpr size_t tiles_ahead = 2;
    constexpr size_t ring = tiles_ahead + 1;
    static_assert(block_length_ / W >= tiles_ahead, "the first tiles are loaded before the loop");
    HWY_ALIGN T tiles[ring][W][W];
    const auto load_tile = [&](size_t i, T (*tile)[W]) HWY_ATTR {
      prefetch_rows(i);
      if constexpr (prefetch_next_group<T, compute_iters>()) {
        // The next group, in address order, into L2 (locality 2 = prefetcht1).
        const char* next_group = reinterpret_cast<const char*>(first_block + W * block_length_ + i * W);
        for (size_t line = 0; line < W * W * sizeof(T); line += 64) __builtin_prefetch(next_group + line, 0, 2);
      }
      V rows[W];
      load_transposed(d, first_block + i, block_length_, rows);
      for (size_t j = 0; j < W; ++j) hn::Store(rows[j], d, tile[j]);
    };
    const auto process = [&](T (*tile)[W], size_t from, size_t to) HWY_ATTR {
      // Kept a loop: unrolled, the element groups of a tile overrun the
      // registers.
#pragma GCC unroll 1
      for (size_t j = from; j < to; j += side_by_side) {
        V v[side_by_side];
        for (size_t e = 0; e < side_by_side; ++e) v[e] = hn::Load(d, tile[j + e]);
        add_elements(v);
      }
    };
    // Tile number n lives in tiles[n % ring].
    for (size_t n = 0; n < tiles_ahead; ++n) load_tile(n * W, tiles[n]);
    for (size_t n = 0; n < block_length_ / W; ++n) {
      process(tiles[n % ring], 0, halfway);
      const size_t ahead = n + tiles_ahead;
      if (ahead < block_length_ / W) load_tile(ahead * W, tiles[ahead % ring]);
      process(tiles[n % ring], halfway, W);
    }
  }
  hn::StoreU(result, d, results);
}

// ---------------------------------------------------------------------------
// Integers: one block, vectors across its elements.

template <uint64_t compute_iters, uint64_t block_length_>
HWY_INLINE int integer_block(const int* block) {
  const hn::ScalableTag<uint32_t> du;
  using V = hn::Vec<decltype(du)>;
  constexpr size_t lanes = hn::MaxLanes(du);
  constexpr size_t side_by_side = elements_side_by_side<int, compute_iters>(4);
  constexpr size_t step = side_by_side * lanes;
  constexpr size_t vector_part = block_length_ / step * step;
  const uint32_t* elements = reinterpret_cast<const uint32_t*>(block);
  V c[lane_count];
  for (size_t k = 0; k < lane_count; ++k) c[k] = hn::Set(du, elements[k]);

  V sums[side_by_side];
  for (V& sum : sums) sum = hn::Zero(du);
  for (size_t i = 0; i < vector_part; i += step) {
    V v[side_by_side], total[side_by_side];
    for (size_t e = 0; e < side_by_side; ++e) v[e] = hn::LoadU(du, elements + i + e * lanes);
    // The walks take blocks in ascending order: fetch the same place of
    // the next block, a whole block ahead of the loads.
    for (size_t line = 0; line < step * sizeof(uint32_t); line += 64) {
      hwy::Prefetch(reinterpret_cast<const char*>(elements + block_length_ + i) + line);
    }
    lane_totals<compute_iters, side_by_side>(du, c, v, total);
    for (size_t e = 0; e < side_by_side; ++e) sums[e] = hn::Add(sums[e], total[e]);
  }
  for (size_t e = 1; e < side_by_side; ++e) sums[0] = hn::Add(sums[0], sums[e]);
  // Lanes added as uint32_t: the vector reduction of some compilers adds
  // them as int, which must not overflow.
  HWY_ALIGN uint32_t lane_sums[lanes];
  hn::Store(sums[0], du, lane_sums);
  uint32_t result = 0;
  for (const uint32_t lane_sum : lane_sums) result += lane_sum;
  for (size_t i = vector_part; i < block_length_; ++i) {  // short blocks only
    const V v[1] = {hn::Set(du, elements[i])};
    V total[1];
    lane_totals<compute_iters, 1>(du, c, v, total);
    result += hn::GetLane(total[0]);
  }
  return static_cast<int>(result);
}

// ---------------------------------------------------------------------------
// The kernel interface.

template <typename T, uint64_t compute_iters, uint64_t block_length_>
T bench_block(const T* block) {
  if constexpr (std::is_same_v<T, int>) {
    return integer_block<compute_iters, block_length_>(block);
  } else {
    T result;
    cross_block_kernel<hn::CappedTag<T, 1>, compute_iters, block_length_>(hn::CappedTag<T, 1>(),
                                                                         block, &result);
    return result;
  }
}

// Blocks that the kernel of T handles in one call.
template <typename T>
inline constexpr size_t group_blocks = std::is_same_v<T, int> ? 1 : hn::MaxLanes(hn::ScalableTag<T>());

// Fills results[0 .. group_blocks<T>) with the block results of the
// consecutive blocks starting at first_block.
template <typename T, uint64_t compute_iters>
void bench_block_group(const T* first_block, T* results) {
  if constexpr (std::is_same_v<T, int>) {
    results[0] = integer_block<compute_iters, block_length>(first_block);
  } else {
    cross_block_kernel<hn::ScalableTag<T>, compute_iters, block_length>(hn::ScalableTag<T>(),
                                                                      first_block, results);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_BLOCK_KERNEL_INL_H_
