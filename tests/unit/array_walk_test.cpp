// The array walks, on every SIMD target: how the blocks are handed out to the
// thread team and summed, the sink element, and whole walks over a real
// working array against the reference kernel.

#include <omp.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/unit/kernel_reference.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/unit/array_walk_test.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/aligned_allocator.h"
#include "hwy/highway.h"
// Only after foreach_target.h, since it includes highway.h itself.
#include "hwy/tests/hwy_gtest.h"
#include "src/array_walk-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {
namespace {

using korvanta_test::bits_of;
using korvanta_test::describe;
using korvanta_test::reference_walk_total;

// The smallest working array: one unit of 1024 x 1024 doubles.
constexpr uint64_t kUnitDoubles = 1024 * 1024;
constexpr uint64_t kUnitBytes = kUnitDoubles * sizeof(double);

// Sets the team size of the parallel loops that follow, for one scope.
class TeamOf {
 public:
  explicit TeamOf(int threads) : saved_(omp_get_max_threads()) {
    omp_set_dynamic(0);
    omp_set_num_threads(threads);
  }
  ~TeamOf() { omp_set_num_threads(saved_); }

 private:
  int saved_;
};

// ---------------------------------------------------------------------------
// Summing with a recording group kernel.

template <size_t group>
void check_every_block_once_per_team() {
  constexpr uint64_t blocks = 7 * group;  // seven groups: uneven shares for 2 and 3 threads
  std::vector<int> view(blocks * block_length);
  for (const int team : {1, 2, 3}) {
    TeamOf team_of(team);
    std::vector<std::atomic<int>> visits(blocks);
    std::atomic<int> misplaced{0}, largest_team{0};
    const auto kernel = [&](const int* first_block, int* results) {
      const uint64_t offset = static_cast<uint64_t>(first_block - view.data());
      if (offset % (group * block_length) != 0 || offset / block_length + group > blocks) {
        ++misplaced;
        for (size_t b = 0; b < group; ++b) results[b] = 0;
        return;
      }
      const uint64_t first = offset / block_length;
      for (size_t b = 0; b < group; ++b) {
        ++visits[first + b];
        results[b] = static_cast<int>(first + b + 1);
      }
      int seen = largest_team.load();
      while (seen < omp_get_num_threads() && !largest_team.compare_exchange_weak(seen, omp_get_num_threads())) {
      }
    };
    const int total = sum_block_results<int, group>(view.data(), blocks * block_length, kernel);

    EXPECT_EQ(0, misplaced.load()) << "group " << group << ", team " << team;
    for (uint64_t b = 0; b < blocks; ++b) {
      EXPECT_EQ(1, visits[b].load()) << "block " << b << ", group " << group << ", team " << team;
    }
    EXPECT_EQ(static_cast<int>(blocks * (blocks + 1) / 2), total) << "group " << group << ", team " << team;
    EXPECT_EQ(team, largest_team.load()) << "group " << group;
  }
}

template <size_t group>
void check_integer_total_wraps() {
  // Block results INT_MAX and 1 (then zeros) sum to INT_MIN, on one thread
  // and when the two land in different threads' partial sums.
  const uint64_t blocks = 2 * group;
  std::vector<int> view(blocks * block_length);
  const auto kernel = [&](const int* first_block, int* results) {
    const uint64_t first = static_cast<uint64_t>(first_block - view.data()) / block_length;
    for (size_t b = 0; b < group; ++b) {
      const uint64_t block = first + b;
      results[b] = block == 0 ? INT_MAX : block == blocks - 1 ? 1 : 0;
    }
  };
  for (const int team : {1, 2}) {
    TeamOf team_of(team);
    EXPECT_EQ(INT_MIN, (sum_block_results<int, group>(view.data(), blocks * block_length, kernel)))
        << "group " << group << ", team " << team;
  }
}

template <size_t group>
void check_one_thread_adds_in_block_order() {
  constexpr uint64_t blocks = 8 * group;
  std::vector<float> view(blocks * block_length);
  // 2^24 followed by ones: added in block order every 1 is lost to rounding
  // (ties to even); ones added to one another first would count.
  std::vector<float> block_results(blocks, 1.0f);
  block_results[0] = 0x1p24f;
  const auto kernel = [&](const float* first_block, float* results) {
    const uint64_t first = static_cast<uint64_t>(first_block - view.data()) / block_length;
    for (size_t b = 0; b < group; ++b) results[b] = block_results[first + b];
  };
  float ascending = 0.0f, descending = 0.0f;
  for (uint64_t b = 0; b < blocks; ++b) ascending = ascending + block_results[b];
  for (uint64_t b = blocks; b-- > 0;) descending = descending + block_results[b];
  ASSERT_EQ(0x1p24f, ascending);
  ASSERT_NE(ascending, descending);

  TeamOf team_of(1);
  const float total = sum_block_results<float, group>(view.data(), blocks * block_length, kernel);
  EXPECT_EQ(bits_of(ascending), bits_of(total))
      << "group " << group << ": expected " << describe(ascending) << ", got " << describe(total);
}

// ---------------------------------------------------------------------------
// Whole walks over a real working array.

using Array = hwy::AlignedFreeUniquePtr<double[]>;

Array zeroed_unit() {
  Array array = hwy::AllocateAligned<double>(kUnitDoubles);
  std::memset(array.get(), 0, kUnitBytes);
  return array;
}

template <typename T, uint64_t compute_iters>
void execute_walk(double* array) {
  double* const& array_ref = array;
  const uint64_t data_bytes = kUnitBytes;
  const ArrayWalk<T, compute_iters> walk{array_ref, data_bytes};
  walk();
}

// Runs the walk on one thread and checks that it stored the reference total of
// the array as it was before, into the first sizeof(T) bytes, and changed
// nothing else.
template <typename T, uint64_t compute_iters>
void walk_and_check_sink(double* array, const char* step) {
  std::vector<double> before(array, array + kUnitDoubles);
  const T expected = reference_walk_total(reinterpret_cast<const T*>(before.data()),
                                          kUnitBytes / sizeof(T), compute_iters);
  {
    TeamOf team_of(1);
    execute_walk<T, compute_iters>(array);
  }
  T stored;
  std::memcpy(&stored, array, sizeof(T));
  EXPECT_EQ(bits_of(expected), bits_of(stored))
      << step << ": expected " << describe(expected) << ", got " << describe(stored);
  const auto* now_bytes = reinterpret_cast<const unsigned char*>(array);
  const auto* before_bytes = reinterpret_cast<const unsigned char*>(before.data());
  EXPECT_EQ(0, std::memcmp(now_bytes + sizeof(T), before_bytes + sizeof(T), kUnitBytes - sizeof(T)))
      << step << ": the walk wrote outside bytes 0.." << sizeof(T) - 1;
}

template <typename T>
void check_walk_matches_reference() {
  constexpr uint64_t compute_iters = 3;
  Array array = hwy::AllocateAligned<double>(kUnitDoubles);
  T* view = reinterpret_cast<T*>(array.get());
  const uint64_t n = kUnitBytes / sizeof(T);
  korvanta_test::fill_finite_view(view, n, 0x77616c6b + sizeof(T));
  const T expected = reference_walk_total(view, n, compute_iters);
  if constexpr (std::is_floating_point_v<T>) {
    ASSERT_TRUE(std::isfinite(expected)) << "the fixture should give a finite total";
  }
  double head;  // the sink element's bytes, put back before every execution
  std::memcpy(&head, array.get(), sizeof head);

  // Floats: exactly the block-order sum on one thread. Ints: the same on any team.
  const std::vector<int> teams = std::is_integral_v<T> ? std::vector<int>{1, 2, 3} : std::vector<int>{1};
  for (const int team : teams) {
    std::memcpy(array.get(), &head, sizeof head);
    {
      TeamOf team_of(team);
      execute_walk<T, compute_iters>(array.get());
    }
    EXPECT_EQ(bits_of(expected), bits_of(view[0]))
        << "team " << team << ": expected " << describe(expected) << ", got " << describe(view[0]);
  }
}

}  // namespace

void SumVisitsEveryBlockOnce() {
  check_every_block_once_per_team<1>();
  check_every_block_once_per_team<4>();
  check_every_block_once_per_team<group_blocks<float>>();
}

void SumOfIntsWraps() {
  check_integer_total_wraps<1>();
  check_integer_total_wraps<2>();
}

void OneThreadSumsInBlockOrder() {
  check_one_thread_adds_in_block_order<1>();
  check_one_thread_adds_in_block_order<4>();
  check_one_thread_adds_in_block_order<group_blocks<float>>();
}

void SharesAreThoseOfTheStaticSchedule() {
  // The zero-fill places each page with the thread that `schedule(static)`
  // gives it; the walks must hand each thread the same groups, in one
  // contiguous share. Team sizes that divide the groups, that do not, and
  // more threads than groups.
  for (const int team : {1, 2, 3, 5}) {
    TeamOf team_of(team);
    for (const int64_t groups : {0, 1, 4, 7, 64}) {
      std::vector<int> view(static_cast<size_t>(groups) * block_length);
      std::vector<int> by_walk(static_cast<size_t>(groups), -1), by_schedule(static_cast<size_t>(groups), -2);
      std::atomic<int> calls{0};
      sum_share_results<int, 1>(view.data(), view.size(), [&](const int* first_block, uint64_t count, const auto&) {
        ++calls;
        const uint64_t first = static_cast<uint64_t>(first_block - view.data()) / block_length;
        for (uint64_t g = first; g < first + count; ++g) by_walk[g] = omp_get_thread_num();
      });
#pragma omp parallel for schedule(static)
      for (int64_t g = 0; g < groups; ++g) by_schedule[static_cast<size_t>(g)] = omp_get_thread_num();
      EXPECT_EQ(by_schedule, by_walk) << groups << " groups, team " << team;
      EXPECT_EQ(team, calls.load()) << "one call per thread, " << groups << " groups";
    }
  }
}

void WalkMatchesReferenceKernel() {
  check_walk_matches_reference<float>();
  check_walk_matches_reference<double>();
  check_walk_matches_reference<int>();
}

void WalkStoresTotalIntoSinkOnly() {
  // Nonzero data in block 1 only, and a marker in bytes 4..7, which the
  // float and int walks read as their element 1 and must leave alone.
  Array array = zeroed_unit();
  reinterpret_cast<int*>(array.get())[block_length + 10] = 3;
  std::memset(reinterpret_cast<unsigned char*>(array.get()) + 4, 0x3c, 4);
  walk_and_check_sink<float, 1>(array.get(), "float walk");
  walk_and_check_sink<int, 1>(array.get(), "int walk");
  walk_and_check_sink<double, 1>(array.get(), "double walk");
}

void NextWalkReadsStoredTotalInBlockZero() {
  // Each walk's total becomes element 0 of block 0 for the next walk, read in
  // the next walk's own type: ints as subnormal floats, floats as the low
  // half of a double.
  Array array = zeroed_unit();
  reinterpret_cast<int*>(array.get())[block_length + 3] = 7;
  walk_and_check_sink<int, 1>(array.get(), "first int walk");
  int first_total;
  std::memcpy(&first_total, array.get(), sizeof first_total);
  ASSERT_NE(0, first_total);
  walk_and_check_sink<int, 1>(array.get(), "second int walk");
  int second_total;
  std::memcpy(&second_total, array.get(), sizeof second_total);
  EXPECT_NE(first_total, second_total) << "the stored total should feed into block 0";
  walk_and_check_sink<float, 1>(array.get(), "float walk after int walks");
  walk_and_check_sink<double, 1>(array.get(), "double walk after the float walk");
  walk_and_check_sink<float, 8>(array.get(), "float walk after the double walk");
  walk_and_check_sink<int, 8>(array.get(), "int walk after the float walk");
}

void WalkReadsArrayAndSizeWhenExecuted() {
  // The walk refers to its creator's variables: values set after it was made
  // are the ones it uses.
  double* array = nullptr;
  uint64_t data_bytes = 0;
  const ArrayWalk<int, 1> walk{array, data_bytes};
  Array storage = zeroed_unit();
  reinterpret_cast<int*>(storage.get())[5] = 2;
  const int expected = reference_walk_total(reinterpret_cast<const int*>(storage.get()),
                                            kUnitBytes / sizeof(int), 1);
  ASSERT_NE(0, expected);
  array = storage.get();
  data_bytes = kUnitBytes;
  walk();
  EXPECT_EQ(expected, reinterpret_cast<const int*>(storage.get())[0]);
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta {
HWY_BEFORE_TEST(ArrayWalkTest);
HWY_EXPORT_AND_TEST_P(ArrayWalkTest, SumVisitsEveryBlockOnce);
HWY_EXPORT_AND_TEST_P(ArrayWalkTest, SumOfIntsWraps);
HWY_EXPORT_AND_TEST_P(ArrayWalkTest, OneThreadSumsInBlockOrder);
HWY_EXPORT_AND_TEST_P(ArrayWalkTest, SharesAreThoseOfTheStaticSchedule);
HWY_EXPORT_AND_TEST_P(ArrayWalkTest, WalkMatchesReferenceKernel);
HWY_EXPORT_AND_TEST_P(ArrayWalkTest, WalkStoresTotalIntoSinkOnly);
HWY_EXPORT_AND_TEST_P(ArrayWalkTest, NextWalkReadsStoredTotalInBlockZero);
HWY_EXPORT_AND_TEST_P(ArrayWalkTest, WalkReadsArrayAndSizeWhenExecuted);
}  // namespace korvanta
#endif
