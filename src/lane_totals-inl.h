// The lanes of element vectors and their totals, compiled once per SIMD
// target; shared by every element type. Each vector lane is one element:
// its eight lanes t0 .. t7 start at the element's value v, iteration j
// replaces lane j mod 8 by t * t + ck, and the total is t0 + t1 + ... + t7
// added left to right, every operation rounded in the element type.

#if defined(KORVANTA_LANE_TOTALS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KORVANTA_LANE_TOTALS_INL_H_
#undef KORVANTA_LANE_TOTALS_INL_H_
#else
#define KORVANTA_LANE_TOTALS_INL_H_
#endif

#include <cstddef>
#include <cstdint>

#include "hwy/highway.h"
#include "src/compiler_order.h"
#include "src/fused_addition_one-inl.h"
#include "src/inline_lambda.h"
#include "src/kernel_arithmetic.h"
#include "src/kernel_tuning-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Calls round() `rounds` times: a loop of unrolled steps, since fully
// unrolled code outgrows the decoded-instruction cache (see rounds_per_step,
// keep_rounds_loop and WrittenOrderTuning).
template <uint64_t rounds, class Round>
HWY_INLINE void run_rounds(const Round& round) {
  constexpr uint64_t step = rounds_per_step(rounds);
  if constexpr (keep_rounds_loop(rounds)) {
#pragma GCC unroll 1
    for (uint64_t r = 0; r < rounds / step; ++r) {
#pragma GCC unroll 8
      for (uint64_t u = 0; u < step; ++u) round();
    }
  } else {
    for (uint64_t r = 0; r < rounds / step; ++r) {
#pragma GCC unroll 8
      for (uint64_t u = 0; u < step; ++u) round();
    }
  }
#pragma GCC unroll 8
  for (uint64_t u = 0; u < rounds % step; ++u) round();
}

// Where a loop over a group's lanes ends: where the compiler keeps the
// written order (Clang), at the constant lanes_at_once, the body testing
// k < lanes, since only such a loop is unrolled and its lanes kept in
// registers (docs/tuning.md, Clang); GCC's loops end at `lanes`, as tuned.
template <size_t lanes_at_once>
HWY_INLINE constexpr size_t lane_loop_end(size_t lanes) {
  return compiler_keeps_written_order ? lanes_at_once : lanes;
}

// The rounds of a group of lanes after their first: one more of those below
// lane `surplus` (k0 is the group's first lane), then `rounds` rounds of all
// lanes_at_once lanes. round(lanes) works the group's first `lanes` lanes.
// The surplus round comes first so that all lanes end together (Clang issues
// as written: floats at 20 and 28 iterations 1.1 times as fast; GCC the same).
template <uint64_t rounds, uint64_t surplus, size_t lanes_at_once, class Round>
HWY_INLINE void run_group_rounds(size_t k0, const Round& round) {
  if (surplus > k0) round(surplus - k0 < lanes_at_once ? surplus - k0 : lanes_at_once);
  run_rounds<rounds>([&]() HWY_ATTR KORVANTA_LAMBDA_INLINE { round(lanes_at_once); });
}

// Few iterations per lane (at most short_chain_up_to_rounds): each lane is
// formed right where it is added to the running sum. The additions moved to
// the multiply-add units are the lanes' formations where fused_formations
// says so, then the first additions of that sum (at 0 iterations the first
// four run as one where merge_first says so, see merge_first_additions).
template <uint64_t compute_iters, size_t count, bool merge_first = KernelTuning::merge_first_additions.here(), class D,
          class V = hn::Vec<D>>
HWY_INLINE void short_chain_lane_totals(D d, const V* c, const V* v, V* total) {
  using T = hn::TFromD<D>;
  constexpr size_t formations = fused_formations<T, compute_iters>();
  constexpr size_t fused = fused_additions<T, compute_iters>() - formations;  // of the lane sum
  const V one = fused_addition_one(d);
  (void)one;
  V square[count];
#pragma GCC unroll 16
  for (size_t e = 0; e < count; ++e) square[e] = hn::Mul(v[e], v[e]);
  // Lane k of element e after its rounds. The loop runs to the most rounds
  // a short chain takes, a constant, so that it unrolls.
  const auto lane_of = [&](size_t k, size_t e) HWY_ATTR KORVANTA_LAMBDA_INLINE {
    if (k >= compute_iters) return v[e];
    V lane = k < formations ? hn::MulAdd(square[e], one, c[k]) : hn::Add(square[e], c[k]);
    constexpr uint64_t most_rounds = KernelTuning::short_chain_up_to_rounds.here();
#pragma GCC unroll 8
    for (uint64_t r = 1; r < most_rounds; ++r) {
      if (r < lane_iterations(compute_iters, k)) lane = hn::Add(hn::Mul(lane, lane), c[k]);
    }
    return lane;
  };
  // (((v + v) + v) + v) + v: the first three sums are 2v, 3v rounded and
  // exactly 4v, so the fourth rounds 5v once, as the multiply-add does.
  constexpr bool merged = first_additions_merged<T, compute_iters>(merge_first);
  constexpr size_t first_lane_left = merged ? 5 : 1;
  if constexpr (merged) {
    const V four = hn::Set(d, T{4});
#pragma GCC unroll 16
    for (size_t e = 0; e < count; ++e) total[e] = hn::MulAdd(v[e], four, v[e]);
  } else {
#pragma GCC unroll 16
    for (size_t e = 0; e < count; ++e) total[e] = lane_of(0, e);
  }
#pragma GCC unroll 8
  for (size_t k = first_lane_left; k < lane_count; ++k) {
#pragma GCC unroll 16
    for (size_t e = 0; e < count; ++e) {
      const V lane = lane_of(k, e);
      if constexpr (fused > 0) {
        if (k <= fused) {
          total[e] = hn::MulAdd(total[e], one, lane);
          continue;
        }
      }
      total[e] = hn::Add(total[e], lane);
    }
  }
}

// More rounds in lane 0 than short chains take (so at least one in every
// lane): lanes are worked lanes_in_flight at a time, each as `count`
// independent chains, and added to the running lane sum as soon as they are
// done, which keeps the live registers few and the chains many.
template <uint64_t compute_iters, size_t count, class D, class V = hn::Vec<D>>
HWY_INLINE void long_chain_lane_totals(D d, const V* c, const V* v, V* total) {
  using T = hn::TFromD<D>;
  constexpr size_t fused = fused_additions<T, compute_iters>();
  constexpr size_t lanes_at_once = lanes_in_flight<T, compute_iters>();
  constexpr uint64_t common = compute_iters / lane_count;   // rounds of every lane
  constexpr uint64_t surplus = compute_iters % lane_count;  // lanes with one more
  static_assert(common >= 1, "lane 0 has two rounds or more, so every lane has one");
  const V one = fused_addition_one(d);
  (void)one;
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
    // Integer rounds issue all their products before their additions where
    // the compiler keeps each chain's two side by side as written (Clang:
    // faster for ints, not for floats; docs/tuning.md, Clang).
    constexpr bool products_first = compiler_keeps_written_order && !hwy::IsFloat<T>();
    const auto round = [&](size_t lanes) HWY_ATTR KORVANTA_LAMBDA_INLINE {
      const size_t end = lane_loop_end<lanes_at_once>(lanes);
      if constexpr (products_first) {
#pragma GCC unroll 8
        for (size_t k = 0; k < end; ++k) {
          if (k < lanes) {
#pragma GCC unroll 16
            for (size_t e = 0; e < count; ++e) t[k][e] = hn::Mul(t[k][e], t[k][e]);
          }
        }
#pragma GCC unroll 8
        for (size_t k = 0; k < end; ++k) {
          if (k < lanes) {
#pragma GCC unroll 16
            for (size_t e = 0; e < count; ++e) t[k][e] = hn::Add(t[k][e], c[k0 + k]);
          }
        }
      } else {
#pragma GCC unroll 8
        for (size_t k = 0; k < end; ++k) {
          if (k < lanes) {
#pragma GCC unroll 16
            for (size_t e = 0; e < count; ++e) t[k][e] = hn::Add(hn::Mul(t[k][e], t[k][e]), c[k0 + k]);
          }
        }
      }
    };
    // The common rounds after the first, then the surplus round of the low
    // lanes.
    run_group_rounds<rounds_after_first(compute_iters), surplus, lanes_at_once>(k0, round);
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

// ---------------------------------------------------------------------------
// Integers wrap modulo 2^32, so their sums may be regrouped. Lane k of an
// element with r >= 1 iterations ends as w + ck, where w starts at v * v and
// goes through r - 1 rounds of (w + ck)^2: the ck of the last iteration is
// added once per block instead (block_length times the sum of the ck of the
// updated lanes), a lane with one iteration adds just v * v, and a lane with
// none adds v. What is left per element: one product v * v, and per lane of
// r >= 2 iterations r - 1 additions and squares and one addition to a sum.

// Adds, for each of the `count` element vectors v[0..count), the element to
// plain_sum, its square to square_sum, and the final w of each lane of two
// or more iterations to long_sum, side by side so that the chains overlap.
template <uint64_t compute_iters, size_t count, class D, class V = hn::Vec<D>>
HWY_INLINE void regrouped_integer_sums(D, const V* c, const V* v, V* plain_sum, V* square_sum, V* long_sum) {
  constexpr size_t updated = lanes_with_iterations(compute_iters, 1);
  constexpr size_t long_lanes = lanes_with_iterations(compute_iters, 2);
#pragma GCC unroll 16
  for (size_t e = 0; e < count; ++e) {
    if constexpr (updated < lane_count) plain_sum[e] = hn::Add(plain_sum[e], v[e]);
  }
  if constexpr (updated > 0) {
    V square[count];
#pragma GCC unroll 16
    for (size_t e = 0; e < count; ++e) square[e] = hn::Mul(v[e], v[e]);
    if constexpr (long_lanes < updated) {
#pragma GCC unroll 16
      for (size_t e = 0; e < count; ++e) square_sum[e] = hn::Add(square_sum[e], square[e]);
    }
    if constexpr (long_lanes > 0) {
      constexpr size_t in_flight = lanes_in_flight<int, compute_iters>();
      constexpr size_t lanes_at_once = in_flight < long_lanes ? in_flight : long_lanes;
      constexpr uint64_t surplus = compute_iters % lane_count;  // lanes with one round more
#pragma GCC unroll 8
      for (size_t k0 = 0; k0 < long_lanes; k0 += lanes_at_once) {
        V w[lanes_at_once][count];
#pragma GCC unroll 8
        for (size_t k = 0; k < lanes_at_once; ++k) {
#pragma GCC unroll 16
          for (size_t e = 0; e < count; ++e) w[k][e] = square[e];
        }
        // Lanes of this group: the last group may hold fewer.
        const size_t group = long_lanes - k0 < lanes_at_once ? long_lanes - k0 : lanes_at_once;
        const auto round = [&](size_t lanes) HWY_ATTR KORVANTA_LAMBDA_INLINE {
          const size_t n = lanes < group ? lanes : group;
          const size_t end = lane_loop_end<lanes_at_once>(n);
#pragma GCC unroll 8
          for (size_t k = 0; k < end; ++k) {
            if (k < n) {
#pragma GCC unroll 16
              for (size_t e = 0; e < count; ++e) {
                const V x = hn::Add(w[k][e], c[k0 + k]);
                w[k][e] = hn::Mul(x, x);
              }
            }
          }
        };
        run_group_rounds<rounds_after_first(compute_iters), surplus, lanes_at_once>(k0, round);
        const size_t end = lane_loop_end<lanes_at_once>(group);
#pragma GCC unroll 8
        for (size_t k = 0; k < end; ++k) {
          if (k < group) {
#pragma GCC unroll 16
            for (size_t e = 0; e < count; ++e) long_sum[e] = hn::Add(long_sum[e], w[k][e]);
          }
        }
      }
    }
  }
}

// Lane totals of `count` element vectors v[0..count), side by side so that
// their dependency chains overlap; c[k] holds the constant of lane k. Loops
// have constant trip counts and are unrolled; only the rounds of long chains
// stay a loop. merge_first: at 0 iterations, whether a float's or double's
// first four additions run as one multiply-add.
template <uint64_t compute_iters, size_t count, bool merge_first = KernelTuning::merge_first_additions.here(), class D,
          class V = hn::Vec<D>>
HWY_INLINE void lane_totals(D d, const V* c, const V* v, V* total) {
  if constexpr (short_chains<hn::TFromD<D>, compute_iters>()) {
    short_chain_lane_totals<compute_iters, count, merge_first>(d, c, v, total);
  } else {
    long_chain_lane_totals<compute_iters, count>(d, c, v, total);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_LANE_TOTALS_INL_H_
