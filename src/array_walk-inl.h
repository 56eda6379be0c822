// Array walks, compiled once per SIMD target: one pass of one kernel variant
// over the working array seen as float, double or int, each thread of the
// OpenMP team on its static share of whole blocks, with a sum reduction.

#if defined(KORVANTA_ARRAY_WALK_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KORVANTA_ARRAY_WALK_INL_H_
#undef KORVANTA_ARRAY_WALK_INL_H_
#else
#define KORVANTA_ARRAY_WALK_INL_H_
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include <omp.h>

#include "src/block_kernel-inl.h"
#include "src/fastest_of.h"
#include "src/inline_lambda.h"
#include "src/static_share.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

// Sum of the block results of a view of element_count elements, a multiple
// of group * block_length. Each thread of the team runs
// share_kernel(first_block, groups, add) once on its share of the groups;
// add(result) adds one block result to the thread's partial sum, in the order
// the kernel processes the blocks. Ints are summed as uint32_t so that the
// reduction wraps instead of overflowing.
template <typename T, size_t group, class ShareKernel>
T sum_share_results(const T* view, uint64_t element_count, const ShareKernel& share_kernel) {
  using Sum = KernelArith<T>;
  const uint64_t groups = element_count / (block_length * group);
  Sum total = 0;
#pragma omp parallel reduction(+ : total)
  {
    const Share share = static_share(groups, omp_get_thread_num(), omp_get_num_threads());
    share_kernel(view + share.begin * group * block_length, share.end - share.begin,
                 [&total](T result) KORVANTA_LAMBDA_INLINE { total += static_cast<Sum>(result); });
  }
  return static_cast<T>(total);
}

// The same with a kernel of one group: kernel(first_block, results) fills
// results[0 .. group).
template <typename T, size_t group, class GroupKernel>
T sum_block_results(const T* view, uint64_t element_count, const GroupKernel& kernel) {
  return sum_share_results<T, group>(view, element_count, [&kernel](const T* first_block, uint64_t groups, const auto& add) {
    emit_group_results<T, group>(first_block, groups, kernel, add);
  });
}

// The sink element is written through memcpy: the bytes of the array are read
// as all three types in turn.
template <typename T>
void store_sink(double* array, T total) {
  std::memcpy(array, &total, sizeof(T));
}

// One walk: a callable that refers to its creator's array pointer and byte
// count, and reads both at the start of every execution.
template <typename T, uint64_t compute_iters, KernelChoice choice = KernelChoice{}>
struct ArrayWalk {
  double* const& array;
  const uint64_t& data_bytes;

  void operator()() const {
    const T* view = reinterpret_cast<const T*>(array);
    const T total = sum_share_results<T, group_blocks<T>>(
        view, data_bytes / sizeof(T), [](const T* first_block, uint64_t groups, const auto& add) {
          bench_block_share<T, compute_iters, choice>(first_block, groups, add);
        });
    store_sink(array, total);
  }
};

// The walks of the kernels kernel_choices lists, run as the fastest of them.
template <typename T, uint64_t compute_iters, size_t... I>
auto fastest_walk(double* const& array, const uint64_t& data_bytes, int trial_team, std::index_sequence<I...>) {
  return fastest_of(trial_team, ArrayWalk<T, compute_iters, kernel_choices<T, compute_iters>()[I]>{array, data_bytes}...);
}

// The walk that korvanta-cpu's sweep times: where the count leaves choices
// (see kernel_choices), whichever kernel ran fastest on the whole team
// (trial_team) at the walk's first execution, which the harness leaves
// untimed; the table's kernel first, so that it wins ties.
template <typename T, uint64_t compute_iters>
auto sweep_walk(double* const& array, const uint64_t& data_bytes, int trial_team) {
  constexpr size_t kernels = kernel_choice_count<T, compute_iters>();
  if constexpr (kernels > 1) {
    return fastest_walk<T, compute_iters>(array, data_bytes, trial_team, std::make_index_sequence<kernels>());
  } else {
    return ArrayWalk<T, compute_iters>{array, data_bytes};
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_ARRAY_WALK_INL_H_
