// What one block of the kernel computes, independent of how: the lanes, the
// block length, and the operations of one element.
#pragma once

#include <cstdint>
#include <type_traits>

namespace korvanta {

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

// Rounds that every lane runs after its first, the low lanes' surplus round
// apart (0 where some lane has none): those of the kernels' rounds loop.
constexpr uint64_t rounds_after_first(uint64_t compute_iters) {
  return compute_iters >= lane_count ? compute_iters / lane_count - 1 : 0;
}

// Lanes with at least r iterations (the low lanes).
constexpr uint64_t lanes_with_iterations(uint64_t compute_iters, uint64_t r) {
  uint64_t lanes = 0;
  for (uint64_t k = 0; k < lane_count; ++k) lanes += lane_iterations(compute_iters, k) >= r ? 1 : 0;
  return lanes;
}

// Arithmetic of one element in the exact floating-point order: each
// iteration adds its lane's constant, the lane sum and the block result add
// eight more, and the updated lanes share their first product v * v.
constexpr uint64_t additions_per_element(uint64_t compute_iters) { return compute_iters + lane_count; }
constexpr uint64_t multiplications_per_element(uint64_t compute_iters) {
  return compute_iters == 0 ? 0 : compute_iters - (lanes_with_iterations(compute_iters, 1) - 1);
}

}  // namespace korvanta
