// Every kernel variant of one element type against the reference kernel,
// compiled once per SIMD target (re-included through hwy/foreach_target.h by
// the per-type test files).

#if defined(KORVANTA_TESTS_KERNEL_DIFFERENTIAL_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KORVANTA_TESTS_KERNEL_DIFFERENTIAL_INL_H_
#undef KORVANTA_TESTS_KERNEL_DIFFERENTIAL_INL_H_
#else
#define KORVANTA_TESTS_KERNEL_DIFFERENTIAL_INL_H_
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "gtest/gtest.h"
#include "hwy/aligned_allocator.h"
#include "hwy/highway.h"
#include "src/block_kernel-inl.h"
#include "src/sweep_counts.h"
#include "tests/unit/kernel_reference.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {
namespace differential {

// Blocks checked one at a time: two of every kind of random block.
inline constexpr uint64_t kSingleBlocks = 2 * korvanta_test::kBlockKinds;
// Groups in the pool: enough for a share of several groups.
inline constexpr uint64_t kPoolGroups = 3;
// Mismatches reported per variant before the rest are only counted.
inline constexpr int kReportedMismatches = 4;

// A kernel choice as a type, for generic lambdas.
template <KernelChoice choice>
struct Choice {
  static constexpr KernelChoice value = choice;
};

struct MismatchLog {
  int count = 0;

  template <typename T>
  void compare(uint64_t compute_iters, const char* how, uint64_t block_index, T expected, T actual) {
    if (korvanta_test::same_result(expected, actual)) return;
    if (++count <= kReportedMismatches) {
      ADD_FAILURE() << how << ", compute_iters " << compute_iters << ", block " << block_index
                    << ": expected " << korvanta_test::describe(expected) << ", got "
                    << korvanta_test::describe(actual);
    }
  }
};

// check(choice, how) for every kernel the walks may choose at run time.
template <typename T, uint64_t compute_iters, size_t I>
inline constexpr KernelChoice chosen_kernel = kernel_choices<T, compute_iters>()[I];
template <typename T, uint64_t compute_iters, class Check, size_t... I>
void check_chosen_kernels(const Check& check, std::index_sequence<I...>) {
  (check(Choice<chosen_kernel<T, compute_iters, I>>(), "bench_block_share, a kernel chosen at run time"), ...);
}

template <typename T, uint64_t compute_iters>
void check_variant(const T* pool, uint64_t pool_blocks, T* shifted_copy) {
  using korvanta_test::cached_reference;
  MismatchLog log;
  const auto reference = [&](uint64_t index) {
    return cached_reference<T>(compute_iters, index, pool + index * block_length);
  };

  for (uint64_t i = 0; i < kSingleBlocks; ++i) {
    log.compare(compute_iters, "bench_block", i, reference(i),
                bench_block<T, compute_iters, block_length>(pool + i * block_length));
  }

  // A block needs no alignment beyond that of its element type: the same
  // contents as block 1, starting one element past an aligned address.
  std::memcpy(shifted_copy + 1, pool + block_length, block_length * sizeof(T));
  log.compare(compute_iters, "bench_block on a block one element off alignment", 1, reference(1),
              bench_block<T, compute_iters, block_length>(shifted_copy + 1));

  // Consecutive groups, each block checked on its own: a group kernel that
  // takes its constants from the wrong block or mixes its blocks fails here.
  constexpr size_t group = group_blocks<T>;
  for (uint64_t first = 0; first + group <= pool_blocks; first += group) {
    T results[group];
    bench_block_group<T, compute_iters>(pool + first * block_length, results);
    for (size_t b = 0; b < group; ++b) {
      log.compare(compute_iters, "bench_block_group", first + b, reference(first + b), results[b]);
    }
  }

  // The walks hand a thread's whole share of groups to one call: three
  // groups in a row, every result in ascending block order, each from its
  // own block's constants (a kernel that carries lanes or constants over
  // from one group to the next, or emits out of order, fails here).
  constexpr uint64_t share_groups = 3;
  static_assert(share_groups <= kPoolGroups, "the pool holds the share");
  const auto check_share = [&](auto choice_constant, const char* how) {
    constexpr KernelChoice choice = decltype(choice_constant)::value;
    uint64_t emitted = 0;
    bench_block_share<T, compute_iters, choice>(pool, share_groups, [&](T result) {
      if (emitted < share_groups * group) log.compare(compute_iters, how, emitted, reference(emitted), result);
      ++emitted;
    });
    EXPECT_EQ(share_groups * group, emitted) << "compute_iters " << compute_iters << ": results of " << how;
  };
  check_share(Choice<KernelChoice{}>(), "bench_block_share");
  // Both ways of merging at 0 iterations, and every kernel the walks may
  // choose at run time (see kernel_choices), on every target.
  if constexpr (compute_iters == 0) {
    check_share(Choice<KernelChoice{.merge_first_additions = true}>(), "bench_block_share, first additions merged");
    check_share(Choice<KernelChoice{.merge_first_additions = false}>(), "bench_block_share, first additions unmerged");
  }
  check_chosen_kernels<T, compute_iters>(check_share, std::make_index_sequence<kernel_choice_count<T, compute_iters>()>());

  if (log.count > kReportedMismatches) {
    ADD_FAILURE() << "compute_iters " << compute_iters << ": " << log.count << " mismatches in all";
  }
}

template <typename T, typename Count, Count... counts>
void check_counts(std::integer_sequence<Count, counts...>) {
  static_assert(group_blocks<T> >= 1, "a group holds at least one block");
  const uint64_t pool_blocks = std::max<uint64_t>(kSingleBlocks, kPoolGroups * group_blocks<T>);
  auto pool = hwy::AllocateAligned<T>(pool_blocks * block_length);
  auto shifted = hwy::AllocateAligned<T>(block_length + 1);
  ASSERT_TRUE(pool && shifted);
  for (uint64_t i = 0; i < pool_blocks; ++i) {
    korvanta_test::fill_test_block(pool.get() + i * block_length, i);
  }
  // Every reference result before the first kernel call: a kernel that left
  // the floating-point environment changed (subnormals flushed to zero, say)
  // must not change the reference too.
  for (const uint64_t n : {counts...}) {
    for (uint64_t i = 0; i < pool_blocks; ++i) {
      korvanta_test::cached_reference<T>(n, i, pool.get() + i * block_length);
    }
  }
  (check_variant<T, counts>(pool.get(), pool_blocks, shifted.get()), ...);
}

template <typename T>
void check_every_count() {
  check_counts<T>(SweepCounts{});
}

}  // namespace differential
}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_TESTS_KERNEL_DIFFERENTIAL_INL_H_
