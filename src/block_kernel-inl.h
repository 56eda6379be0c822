// The block kernel, compiled once per SIMD target (re-included by
// hwy/foreach_target.h). Every element of a block goes through compute_iters
// multiply-add iterations spread over eight lanes; the lanes are summed in
// order and the sums accumulated into the block result, all in the element
// type: floats and doubles rounded after every operation, ints modulo 2^32.

#if defined(KORVANTA_BLOCK_KERNEL_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KORVANTA_BLOCK_KERNEL_INL_H_
#undef KORVANTA_BLOCK_KERNEL_INL_H_
#else
#define KORVANTA_BLOCK_KERNEL_INL_H_
#endif

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

inline constexpr uint64_t lane_count = 8;

// Integers compute on uint32_t, whose arithmetic is defined to wrap.
template <typename T>
using KernelArith = std::conditional_t<std::is_integral_v<T>, uint32_t, T>;

// Iterations that lane k receives: the low lanes take the surplus.
constexpr uint64_t lane_iterations(uint64_t compute_iters, uint64_t k) {
  return compute_iters / lane_count + (k < compute_iters % lane_count ? 1 : 0);
}

template <typename T, uint64_t compute_iters, uint64_t block_length>
T bench_block(const T* block) {
  static_assert(block_length >= lane_count, "the constants are the first eight elements");
  using A = KernelArith<T>;
  A c[lane_count];
  for (uint64_t k = 0; k < lane_count; ++k) c[k] = static_cast<A>(block[k]);
  A result = 0;
  for (uint64_t i = 0; i < block_length; ++i) {
    const A v = static_cast<A>(block[i]);
    A t[lane_count];
    for (uint64_t k = 0; k < lane_count; ++k) {
      t[k] = v;
      for (uint64_t j = 0; j < lane_iterations(compute_iters, k); ++j) {
        const A product = t[k] * t[k];
        t[k] = product + c[k];
      }
    }
    A e = t[0];
    for (uint64_t k = 1; k < lane_count; ++k) e = e + t[k];
    result = result + e;
  }
  return static_cast<T>(result);
}

inline constexpr uint64_t block_length = 4096;

// Blocks that the kernel of T handles in one call.
template <typename T>
inline constexpr size_t group_blocks = 1;

// Fills results[0 .. group_blocks<T>) with the block results of the
// consecutive blocks starting at first_block.
template <typename T, uint64_t compute_iters>
void bench_block_group(const T* first_block, T* results) {
  results[0] = bench_block<T, compute_iters, block_length>(first_block);
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_BLOCK_KERNEL_INL_H_
