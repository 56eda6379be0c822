// Array walks, compiled once per SIMD target: one pass of one kernel variant
// over the working array seen as float, double or int, as an OpenMP parallel
// loop over whole blocks with a sum reduction.

#if defined(KORVANTA_ARRAY_WALK_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KORVANTA_ARRAY_WALK_INL_H_
#undef KORVANTA_ARRAY_WALK_INL_H_
#else
#define KORVANTA_ARRAY_WALK_INL_H_
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "src/block_kernel-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

// Sum of the block results of a view of element_count elements, a multiple
// of group * block_length. Each thread adds the results of its blocks in the
// order it processes them; ints are summed as uint32_t so that the reduction
// wraps instead of overflowing.
template <typename T, size_t group, class GroupKernel>
T sum_block_results(const T* view, uint64_t element_count, const GroupKernel& kernel) {
  using Sum = KernelArith<T>;
  const int64_t groups = static_cast<int64_t>(element_count / (block_length * group));
  Sum total = 0;
#pragma omp parallel for schedule(static) reduction(+ : total)
  for (int64_t g = 0; g < groups; ++g) {
    T results[group];
    kernel(view + static_cast<uint64_t>(g) * group * block_length, results);
    for (size_t b = 0; b < group; ++b) total += static_cast<Sum>(results[b]);
  }
  return static_cast<T>(total);
}

// The sink element is written through memcpy: the bytes of the array are read
// as all three types in turn.
template <typename T>
void store_sink(double* array, T total) {
  std::memcpy(array, &total, sizeof(T));
}

// One walk: a callable that refers to its creator's array pointer and byte
// count, and reads both at the start of every execution.
template <typename T, uint64_t compute_iters>
struct ArrayWalk {
  double* const& array;
  const uint64_t& data_bytes;

  void operator()() const {
    const T* view = reinterpret_cast<const T*>(array);
    const T total = sum_block_results<T, group_blocks<T>>(
        view, data_bytes / sizeof(T),
        [](const T* first_block, T* results) { bench_block_group<T, compute_iters>(first_block, results); });
    store_sink(array, total);
  }
};

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_ARRAY_WALK_INL_H_
