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

#include <omp.h>

#include "src/block_kernel-inl.h"
#include "src/faster_of_two.h"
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
// count, and reads both at the start of every execution. merge_first as in
// lane_totals.
template <typename T, uint64_t compute_iters, bool merge_first = KernelTuning::merge_first_additions.here()>
struct ArrayWalk {
  double* const& array;
  const uint64_t& data_bytes;

  void operator()() const {
    const T* view = reinterpret_cast<const T*>(array);
    const T total = sum_share_results<T, group_blocks<T>>(
        view, data_bytes / sizeof(T), [](const T* first_block, uint64_t groups, const auto& add) {
          bench_block_share<T, compute_iters, merge_first>(first_block, groups, add);
        });
    store_sink(array, total);
  }
};

// The walk that korvanta-cpu's sweep times: where merge_first_additions
// leaves two kernels, whichever ran faster on the whole team (trial_team) at
// the walk's first execution, which the harness leaves untimed.
template <typename T, uint64_t compute_iters>
auto sweep_walk(double* const& array, const uint64_t& data_bytes, int trial_team) {
  if constexpr (first_additions_chosen_at_run_time<T, compute_iters>()) {
    using Merged = ArrayWalk<T, compute_iters, true>;
    using Unmerged = ArrayWalk<T, compute_iters, false>;
    return FasterOfTwo<Merged, Unmerged>(Merged{array, data_bytes}, Unmerged{array, data_bytes}, trial_team);
  } else {
    return ArrayWalk<T, compute_iters>{array, data_bytes};
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_ARRAY_WALK_INL_H_
