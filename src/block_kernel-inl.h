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
// loaded as a W x W tile per step and transposed in registers, faster than
// two passes in address order through a buffer (Zen 5; measurements:
// docs/tuning.md, section Block kernel).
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
#include "src/compiler_order.h"
#include "src/inline_lambda.h"
#include "src/kernel_arithmetic.h"
#include "src/kernel_tuning-inl.h"
#include "src/lane_totals-inl.h"
#include "src/transpose-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// ---------------------------------------------------------------------------
// Floating point: W blocks side by side.

// The block results of `groups` consecutive groups of W blocks (W =
// lanes(d)), handed to emit(result) in ascending block order. Vector lane b
// works on block b of each group in turn; the tiles stream through the ring
// and the row prefetches run on across the groups, so that a group starts
// without waiting for its first tiles.
template <class D, uint64_t compute_iters, uint64_t block_length_, KernelChoice choice = KernelChoice{}, class Emit,
          class T = hn::TFromD<D>>
HWY_INLINE void cross_block_stream(D d, const T* first_block, uint64_t groups, const Emit& emit) {
  using V = hn::Vec<D>;
  constexpr size_t W = hn::MaxLanes(D());
  static_assert(block_length_ % W == 0 && block_length_ >= lane_count, "whole tiles");
  constexpr uint64_t tiles_per_block = block_length_ / W;
  constexpr size_t group_elements = W * block_length_;
  const uint64_t steps = groups * tiles_per_block;  // tiles per lane

  // Row b of step t's tile: element (t % tiles_per_block) * W of block b of
  // group t / tiles_per_block.
  const auto row0_of = [first_block](uint64_t t) HWY_ATTR KORVANTA_LAMBDA_INLINE {
    return first_block + t / tiles_per_block * group_elements + t % tiles_per_block * W;
  };
  // W rows advance side by side, more streams than the hardware prefetchers
  // follow: fetch each row's tile a few steps ahead, in the next group near
  // the end of a group. The rows stay in step although a step's rows share one
  // L1 set: rows set apart gained at 0 iterations only, as beyond that the
  // arithmetic binds (Zen 5; docs/tuning.md, section Block kernel).
  constexpr uint64_t prefetch_steps = choice.row_prefetch_bytes / (W * sizeof(T));
  constexpr int row_prefetch_locality = builtin_locality(KernelTuning::row_prefetch_locality.here());
  const auto load_step = [&](uint64_t t, V* rows) HWY_ATTR KORVANTA_LAMBDA_INLINE {
    if (prefetch_steps > 0 && t + prefetch_steps < steps) {
      const T* ahead = row0_of(t + prefetch_steps);
      for (size_t b = 0; b < W; ++b) __builtin_prefetch(ahead + b * block_length_, 0, row_prefetch_locality);
    }
    if constexpr (prefetch_next_group<T, compute_iters>()) {
      // The next group, in address order, into L2 (locality 2 = prefetcht1).
      const char* next_group = reinterpret_cast<const char*>(first_block + (t / tiles_per_block + 1) * group_elements +
                                                             t % tiles_per_block * W * W);
      for (size_t line = 0; line < W * W * sizeof(T); line += cache_line_bytes) __builtin_prefetch(next_group + line, 0, 2);
    }
    load_transposed(d, row0_of(t), block_length_, rows);
  };

  // c[k] lane b is element k of lane b's block; result lane b its sum.
  V c[lane_count];
  for (size_t k = 0; k < lane_count; ++k) c[k] = hn::Zero(d);
  V result = hn::Zero(d);
  // At a group's first step: the previous group's results are emitted and
  // the lanes take the new blocks' constants.
  const auto group_edge = [&](uint64_t t) HWY_ATTR KORVANTA_LAMBDA_INLINE {
    if (t % tiles_per_block != 0) return;
    if (t > 0) {
      HWY_ALIGN T sums[W];
      hn::Store(result, d, sums);
      for (size_t b = 0; b < W; ++b) emit(sums[b]);
    }
    if (t == steps) return;
    const T* group = row0_of(t);
    HWY_ALIGN T head[lane_count][W];
    for (size_t b = 0; b < W; ++b) {
      for (size_t k = 0; k < lane_count; ++k) head[k][b] = group[b * block_length_ + k];
    }
    for (size_t k = 0; k < lane_count; ++k) c[k] = hn::Load(d, head[k]);
    result = hn::Zero(d);
  };

  constexpr size_t side_by_side = kernel_elements_side_by_side<T, compute_iters, W>();
  // The rows that groups of side_by_side leave over at a tile's end run in
  // pairs, not alone with half the chains: 16 rows in threes are 4 x 3 +
  // 2 x 2, 8 rows 2 x 3 + 2.
  constexpr size_t leftover = W % side_by_side;
  constexpr size_t tail_rows = leftover == 1 ? side_by_side + 1 : leftover;
  static_assert(tail_rows % 2 == 0, "the rows left over pair up");
  constexpr size_t grouped_rows = W - tail_rows;
  // Lane totals of the element vectors v[0 .. count), added to the block
  // results in element order.
  const auto add_elements = [&](auto count_constant, const V* v) HWY_ATTR KORVANTA_LAMBDA_INLINE {
    constexpr size_t count = decltype(count_constant)::value;
    V total[count];
    lane_totals<compute_iters, count, choice.merge_first_additions>(d, c, v, total);
    for (size_t e = 0; e < count; ++e) result = hn::Add(result, total[e]);
  };
  const auto add_group = [&](const V* v) HWY_ATTR KORVANTA_LAMBDA_INLINE {
    add_elements(std::integral_constant<size_t, side_by_side>(), v);
  };
  const auto add_tail = [&](const V* v) HWY_ATTR KORVANTA_LAMBDA_INLINE {
    for (size_t j = 0; j < tail_rows; j += 2) add_elements(std::integral_constant<size_t, 2>(), v + j);
  };

  if constexpr (tiles_in_registers<T, compute_iters, W>()) {
    for (uint64_t t = 0; t < steps; ++t) {
      group_edge(t);
      V rows[W];
      load_step(t, rows);
      for (size_t j = 0; j < grouped_rows; j += side_by_side) add_group(rows + j);
      add_tail(rows + grouped_rows);
    }
  } else {
    // Transposed tiles go through a small ring of buffers: each tile is
    // loaded and transposed tiles_ahead steps before it is used, halfway
    // through the current one, where its latency hides behind independent
    // arithmetic.
    constexpr size_t halfway = W / 2 / side_by_side * side_by_side;
    static_assert(halfway < grouped_rows, "the next tile is loaded inside the loop over a tile's groups");
    constexpr size_t tiles_ahead = KernelTuning::tiles_ahead.here();
    constexpr size_t ring = tiles_ahead + 1;
    // Where the ring sits in its page does not matter (Zen 5; docs/tuning.md).
    HWY_ALIGN T tiles[ring][W][W];
    // Rows first .. first + count of a transposed tile.
    const auto load_rows = [&](const T (*tile)[W], size_t first, size_t count, V* v) HWY_ATTR KORVANTA_LAMBDA_INLINE {
      for (size_t e = 0; e < count; ++e) v[e] = hn::Load(d, tile[first + e]);
    };
    const auto load_tile = [&](uint64_t t, T (*tile)[W]) HWY_ATTR KORVANTA_LAMBDA_INLINE {
      V rows[W];
      load_step(t, rows);
      for (size_t j = 0; j < W; ++j) hn::Store(rows[j], d, tile[j]);
    };
    // Step t's tile lives in tiles[t % ring].
    for (uint64_t t = 0; t < tiles_ahead && t < steps; ++t) load_tile(t, tiles[t % ring]);
    for (uint64_t t = 0; t < steps; ++t) {
      T(*const tile)[W] = tiles[t % ring];
      group_edge(t);
      const uint64_t ahead = t + tiles_ahead;
      if constexpr (compiler_keeps_written_order && short_chains<T, compute_iters>() &&
                    grouped_rows == 2 * side_by_side) {
        // A tile of short chains in two groups: written out around the next
        // tile's load, as GCC splits the loop by itself; as a loop, Clang ran
        // them 0.85 to 0.95 times as fast (Zen 5). Not a lambda shared with
        // the loop below, which changed GCC's code (docs/tuning.md, Clang).
        static_assert(halfway == side_by_side, "the next tile is loaded between the groups");
        V v[side_by_side];
        load_rows(tile, 0, side_by_side, v);
        add_group(v);
        if (ahead < steps) load_tile(ahead, tiles[ahead % ring]);
        load_rows(tile, side_by_side, side_by_side, v);
        add_group(v);
      } else {
        // The element groups of a tile stay one loop: unrolled, they overrun
        // the registers and the decoded-instruction cache (as two loops around
        // the next tile's load, GCC unrolled them all the same; Zen 5,
        // docs/tuning.md, section Block kernel).
#pragma GCC unroll 1
        for (size_t j = 0; j < grouped_rows; j += side_by_side) {
          if (j == halfway && ahead < steps) load_tile(ahead, tiles[ahead % ring]);
          V v[side_by_side];
          load_rows(tile, j, side_by_side, v);
          add_group(v);
        }
      }
      if constexpr (tail_rows > 0) {
        V v[tail_rows];
        load_rows(tile, grouped_rows, tail_rows, v);
        add_tail(v);
      }
    }
  }
  group_edge(steps);  // emits only
}

// Block results of lanes(d) consecutive blocks of block_length elements.
template <class D, uint64_t compute_iters, uint64_t block_length_, class T = hn::TFromD<D>>
HWY_INLINE void cross_block_kernel(D d, const T* first_block, T* results) {
  size_t next = 0;
  cross_block_stream<D, compute_iters, block_length_>(
      d, first_block, 1, [&](T block_result) HWY_ATTR KORVANTA_LAMBDA_INLINE { results[next++] = block_result; });
}

// ---------------------------------------------------------------------------
// Integers: one block, vectors across its elements. Up to
// regroup_int_up_to_rounds rounds per lane the sums are regrouped (see
// regrouped_integer_sums); longer chains run as the floating-point lanes do,
// their lane totals summed per vector lane.

// Adds `count` element vectors v[0..count) to the sums of integer_block.
template <uint64_t compute_iters, bool regrouped, size_t count, class D, class V = hn::Vec<D>>
HWY_INLINE void add_integer_elements(D d, const V* c, const V* v, V* plain_sum, V* square_sum, V* long_sum) {
  if constexpr (regrouped) {
    regrouped_integer_sums<compute_iters, count>(d, c, v, plain_sum, square_sum, long_sum);
  } else {
    V total[count];
    lane_totals<compute_iters, count>(d, c, v, total);
    for (size_t e = 0; e < count; ++e) plain_sum[e] = hn::Add(plain_sum[e], total[e]);
  }
}

template <uint64_t compute_iters, uint64_t block_length_>
HWY_INLINE int integer_block(const int* block) {
  const hn::ScalableTag<uint32_t> du;
  using V = hn::Vec<decltype(du)>;
  constexpr size_t lanes = hn::MaxLanes(du);
  constexpr size_t side_by_side = kernel_elements_side_by_side<int, compute_iters, lanes>();
  constexpr size_t step = side_by_side * lanes;
  constexpr size_t vector_part = block_length_ / step * step;
  constexpr bool regrouped = integer_sums_regrouped<compute_iters>();
  const uint32_t* elements = reinterpret_cast<const uint32_t*>(block);
  V c[lane_count];
  for (size_t k = 0; k < lane_count; ++k) c[k] = hn::Set(du, elements[k]);
  const hn::CappedTag<uint32_t, 1> d1;
  using V1 = hn::Vec<decltype(d1)>;
  V1 c1[lane_count];
  for (size_t k = 0; k < lane_count; ++k) c1[k] = hn::Set(d1, elements[k]);

  // Sums per vector lane: of the elements, their squares and the long
  // lanes when regrouped, else of the lane totals (in plain_sum). Elements
  // of short blocks that fill no step are added one at a time (the *1 sums).
  V plain_sum[side_by_side], square_sum[side_by_side], long_sum[side_by_side];
  for (size_t e = 0; e < side_by_side; ++e) plain_sum[e] = square_sum[e] = long_sum[e] = hn::Zero(du);
  V1 plain1 = hn::Zero(d1), square1 = hn::Zero(d1), long1 = hn::Zero(d1);
  for (size_t i = 0; i < vector_part; i += step) {
    V v[side_by_side];
    for (size_t e = 0; e < side_by_side; ++e) v[e] = hn::LoadU(du, elements + i + e * lanes);
    // The walks take blocks in ascending order: fetch the same place of
    // the next block, a whole block ahead of the loads (Zen 5;
    // docs/tuning.md, section Block kernel).
    for (size_t line = 0; line < step * sizeof(uint32_t); line += cache_line_bytes) {
      hwy::Prefetch(reinterpret_cast<const char*>(elements + block_length_ + i) + line);
    }
    add_integer_elements<compute_iters, regrouped, side_by_side>(du, c, v, plain_sum, square_sum, long_sum);
  }
  for (size_t i = vector_part; i < block_length_; ++i) {
    const V1 v1 = hn::Set(d1, elements[i]);
    add_integer_elements<compute_iters, regrouped, 1>(d1, c1, &v1, &plain1, &square1, &long1);
  }
  // Lanes added as uint32_t: the vector reduction of some compilers adds
  // them as int, which must not overflow.
  const auto total = [&](const V* sums, V1 tail) HWY_ATTR KORVANTA_LAMBDA_INLINE {
    V sum = sums[0];
    for (size_t e = 1; e < side_by_side; ++e) sum = hn::Add(sum, sums[e]);
    HWY_ALIGN uint32_t lane_sums[lanes];
    hn::Store(sum, du, lane_sums);
    uint32_t result = hn::GetLane(tail);
    for (const uint32_t lane_sum : lane_sums) result += lane_sum;
    return result;
  };
  if constexpr (!regrouped) return static_cast<int>(total(plain_sum, plain1));
  constexpr uint32_t updated = lanes_with_iterations(compute_iters, 1);
  constexpr uint32_t long_lanes = lanes_with_iterations(compute_iters, 2);
  uint32_t constants = 0;  // of the lanes with an iteration, each once per element
  for (size_t k = 0; k < updated; ++k) constants += elements[k];
  return static_cast<int>((lane_count - updated) * total(plain_sum, plain1) +
                          (updated - long_lanes) * total(square_sum, square1) + total(long_sum, long1) +
                          static_cast<uint32_t>(block_length_) * constants);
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

// Hands emit(result) the results of `groups` consecutive calls of a kernel
// of `group` blocks, kernel(first_block, results), in ascending block order.
template <typename T, size_t group, class GroupKernel, class Emit>
HWY_INLINE void emit_group_results(const T* first_block, uint64_t groups, const GroupKernel& kernel, const Emit& emit) {
  for (uint64_t g = 0; g < groups; ++g) {
    T results[group];
    kernel(first_block + g * group * block_length, results);
    for (size_t b = 0; b < group; ++b) emit(results[b]);
  }
}

// Hands emit(result) the block results of `groups` groups of group_blocks<T>
// consecutive blocks starting at first_block, in ascending block order: a
// thread's whole share of a walk in one call. Ints make no choice.
template <typename T, uint64_t compute_iters, KernelChoice choice = KernelChoice{}, class Emit>
void bench_block_share(const T* first_block, uint64_t groups, const Emit& emit) {
  if constexpr (std::is_same_v<T, int>) {
    // One call of the group kernel per block: with integer_block inlined
    // into the loop, ints at 160 iterations ran 0.8 times as fast (Zen 5).
    emit_group_results<T, group_blocks<T>>(
        first_block, groups, [](const T* block, T* result) { bench_block_group<T, compute_iters>(block, result); }, emit);
  } else {
    cross_block_stream<hn::ScalableTag<T>, compute_iters, block_length, choice>(hn::ScalableTag<T>(), first_block,
                                                                              groups, emit);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_BLOCK_KERNEL_INL_H_
