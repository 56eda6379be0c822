// The kernel's worked values: blocks whose results are known exactly, run
// through bench_block and bench_block_group on every SIMD target. The same
// table also checks the reference kernel of the differential tests.

#include <climits>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <type_traits>

#include "tests/unit/kernel_reference.h"

#ifndef KORVANTA_TESTS_WORKED_VALUES_TABLE
#define KORVANTA_TESTS_WORKED_VALUES_TABLE
namespace korvanta_test {

// How a block of 4096 elements is filled.
enum class Fill {
  kOnes,
  kOneToEightThenZeros,  // elements 0..7 are 1..8, the rest 0
  kTwoThenOnes,          // element 0 is 2, the rest 1
  kTwoToThe16,
  kTenth,                // the value of the type nearest to 0.1
  kZeros,
  kNegativeZeros,
  kMinusOnePointSix,     // the value of the type nearest to -1.6
};

enum TypeMask : unsigned { kFloat = 1, kDouble = 2, kInt = 4, kAllTypes = 7 };

struct WorkedCase {
  const char* what;
  unsigned types;
  uint64_t compute_iters;
  Fill fill;
  // Exact in every type of the row; compared bit for bit, so +0.0 is not -0.0.
  double expected;
};

inline constexpr WorkedCase kWorkedCases[] = {
    {"ones, every element contributes 8", kAllTypes, 0, Fill::kOnes, 8.0 * 4096},
    {"ones, lane 0 becomes 1*1+1", kAllTypes, 1, Fill::kOnes, 9.0 * 4096},
    {"ones, lanes 0-2 updated", kAllTypes, 3, Fill::kOnes, 11.0 * 4096},
    {"ones, every lane once", kAllTypes, 8, Fill::kOnes, 16.0 * 4096},
    {"ones, lanes 0-3 twice, 4-7 once", kAllTypes, 12, Fill::kOnes, 28.0 * 4096},
    {"ones, every lane twice", kAllTypes, 16, Fill::kOnes, 40.0 * 4096},
    {"constants pair with lanes, surplus to the low lanes", kAllTypes, 4,
     Fill::kOneToEightThenZeros, (4096.0 - 8) * 10 + 1040},
    {"element 0 is a constant and an element", kAllTypes, 1, Fill::kTwoThenOnes,
     20.0 + 4095.0 * 10},
    {"int arithmetic wraps to INT_MIN", kInt, 8, Fill::kTwoToThe16, double{INT_MIN}},
    {"float sums stay in single precision", kFloat, 0, Fill::kTenth, 3276.92626953125},
    {"float with one iteration", kFloat, 1, Fill::kTenth, 3317.923095703125},
    {"zeros", kAllTypes, 0, Fill::kZeros, 0.0},
    {"zeros", kAllTypes, 1, Fill::kZeros, 0.0},
    {"zeros", kAllTypes, 16, Fill::kZeros, 0.0},
    {"negative zeros give +0", kAllTypes, 0, Fill::kNegativeZeros, 0.0},
    {"negative zeros give +0", kAllTypes, 1, Fill::kNegativeZeros, 0.0},
    {"negative zeros give +0", kAllTypes, 16, Fill::kNegativeZeros, 0.0},
    {"products rounded before the add", kFloat, 16, Fill::kMinusOnePointSix, -22229.77734375},
    {"products rounded before the add", kDouble, 16, Fill::kMinusOnePointSix,
     -22229.811199998363},
};

template <typename T>
constexpr unsigned type_bit() {
  if constexpr (std::is_same_v<T, float>) return kFloat;
  if constexpr (std::is_same_v<T, double>) return kDouble;
  return kInt;
}

template <typename T>
void fill_block(T* block, Fill fill) {
  for (uint64_t i = 0; i < kBlockLength; ++i) {
    T v{};
    switch (fill) {
      case Fill::kOnes: v = T(1); break;
      case Fill::kOneToEightThenZeros: v = i < 8 ? static_cast<T>(i + 1) : T(0); break;
      case Fill::kTwoThenOnes: v = i == 0 ? T(2) : T(1); break;
      case Fill::kTwoToThe16: v = static_cast<T>(65536); break;
      case Fill::kTenth: v = static_cast<T>(std::is_same_v<T, float> ? 0.1f : 0.1); break;
      case Fill::kZeros: v = T(0); break;
      case Fill::kNegativeZeros: v = static_cast<T>(-0.0); break;
      case Fill::kMinusOnePointSix:
        v = std::is_same_v<T, float> ? static_cast<T>(-1.6f) : static_cast<T>(-1.6);
        break;
    }
    block[i] = v;
  }
}

template <typename T>
std::string case_name(const WorkedCase& c) {
  const char* type = std::is_same_v<T, float> ? "float" : std::is_same_v<T, double> ? "double" : "int";
  return std::string(c.what) + " (" + type + ", compute_iters " + std::to_string(c.compute_iters) + ")";
}

}  // namespace korvanta_test
#endif  // KORVANTA_TESTS_WORKED_VALUES_TABLE

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/unit/kernel_worked_values_test.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/aligned_allocator.h"
#include "hwy/highway.h"
// Only after foreach_target.h, since it includes highway.h itself.
#include "hwy/tests/hwy_gtest.h"
#include "src/block_kernel-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {
namespace {

// The variants the table names, looked up by their count.
template <typename T, uint64_t compute_iters>
void run_variant(const T* blocks, T* single, T* group_results) {
  *single = bench_block<T, compute_iters, block_length>(blocks);
  bench_block_group<T, compute_iters>(blocks, group_results);
}

template <typename T>
bool run_count(uint64_t compute_iters, const T* blocks, T* single, T* group_results) {
  switch (compute_iters) {
    case 0: run_variant<T, 0>(blocks, single, group_results); return true;
    case 1: run_variant<T, 1>(blocks, single, group_results); return true;
    case 3: run_variant<T, 3>(blocks, single, group_results); return true;
    case 4: run_variant<T, 4>(blocks, single, group_results); return true;
    case 8: run_variant<T, 8>(blocks, single, group_results); return true;
    case 12: run_variant<T, 12>(blocks, single, group_results); return true;
    case 16: run_variant<T, 16>(blocks, single, group_results); return true;
    default: return false;
  }
}

template <typename T>
void check_worked_values() {
  using namespace korvanta_test;
  constexpr size_t group = group_blocks<T>;
  auto blocks = hwy::AllocateAligned<T>(group * block_length);
  ASSERT_TRUE(blocks);
  for (const WorkedCase& c : kWorkedCases) {
    if ((c.types & type_bit<T>()) == 0) continue;
    for (size_t b = 0; b < group; ++b) fill_block(blocks.get() + b * block_length, c.fill);
    const T expected = static_cast<T>(c.expected);
    T single;
    T group_results[group];
    ASSERT_TRUE(run_count(c.compute_iters, blocks.get(), &single, group_results)) << case_name<T>(c);
    EXPECT_EQ(bits_of(expected), bits_of(single))
        << "bench_block, " << case_name<T>(c) << ": expected " << describe(expected) << ", got "
        << describe(single);
    for (size_t b = 0; b < group; ++b) {
      EXPECT_EQ(bits_of(expected), bits_of(group_results[b]))
          << "bench_block_group block " << b << ", " << case_name<T>(c) << ": expected "
          << describe(expected) << ", got " << describe(group_results[b]);
    }
  }
}

}  // namespace

void KernelGivesWorkedValues() {
  check_worked_values<float>();
  check_worked_values<double>();
  check_worked_values<int>();
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta {
HWY_BEFORE_TEST(WorkedValuesTest);
HWY_EXPORT_AND_TEST_P(WorkedValuesTest, KernelGivesWorkedValues);

namespace {

template <typename T>
void check_reference_worked_values() {
  using namespace korvanta_test;
  auto block = hwy::AllocateAligned<T>(kBlockLength);
  for (const WorkedCase& c : kWorkedCases) {
    if ((c.types & type_bit<T>()) == 0) continue;
    fill_block(block.get(), c.fill);
    const T expected = static_cast<T>(c.expected);
    const T actual = reference_block(block.get(), c.compute_iters);
    EXPECT_EQ(bits_of(expected), bits_of(actual))
        << case_name<T>(c) << ": expected " << describe(expected) << ", got " << describe(actual);
  }
}

// The oracle of the differential tests must itself give the worked values.
TEST(ReferenceKernelTest, GivesWorkedValues) {
  check_reference_worked_values<float>();
  check_reference_worked_values<double>();
  check_reference_worked_values<int>();
}

}  // namespace
}  // namespace korvanta
#endif
