// The attainable model: exact work per element, the bound that binds, and
// the ideal sweep times.
#include "bench/attainable_model.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "gtest/gtest.h"
#include "src/sweep_counts.h"

namespace {

struct Counts {
  uint32_t compute_iters;
  uint64_t float_additions, float_multiplications;
  uint64_t int_additions, int_multiplications;
};

// Worked out by hand from the kernel's definition.
constexpr Counts expected_counts[sweep_row_count] = {
    {0, 8, 0, 1, 0},           {1, 9, 1, 2, 1},           {2, 10, 1, 2, 1},          {3, 11, 1, 2, 1},
    {4, 12, 1, 2, 1},          {6, 14, 1, 2, 1},          {8, 16, 1, 1, 1},          {12, 20, 5, 9, 5},
    {16, 24, 9, 16, 9},        {20, 28, 13, 20, 13},      {24, 32, 17, 24, 17},      {28, 36, 21, 28, 21},
    {32, 40, 25, 32, 25},      {40, 48, 33, 40, 33},      {48, 56, 41, 48, 41},      {56, 64, 49, 56, 49},
    {64, 72, 57, 64, 57},      {80, 88, 73, 80, 73},      {104, 112, 97, 104, 97},   {120, 128, 113, 120, 113},
    {128, 136, 121, 128, 121}, {160, 168, 153, 160, 153}, {192, 200, 185, 192, 185}, {256, 264, 249, 256, 249},
    {320, 328, 313, 320, 313}, {512, 520, 505, 512, 505},
};

// The kernels of a target without transposes or rewrites, and those of
// AVX-512 (W = 16 floats, 8 doubles: 4 and 3 shuffle rounds) with the merge
// of the first additions at 0 iterations.
constexpr KernelWork plain_kernel{};
constexpr KernelWork avx512_kernel{{4, 3, 0}, true};

TEST(WorkPerElement, AllIterationCountsOfTheSweep) {
  for (size_t i = 0; i < sweep_row_count; ++i) {
    const Counts& c = expected_counts[i];
    ASSERT_EQ(c.compute_iters, sweep_counts[i]);
    SCOPED_TRACE(c.compute_iters);
    for (const ElementType type : {ElementType::float32, ElementType::float64}) {
      const WorkPerElement work = work_per_element(type, c.compute_iters, plain_kernel);
      EXPECT_EQ(work.additions, c.float_additions);
      EXPECT_EQ(work.multiplications, c.float_multiplications);
      EXPECT_EQ(work.shuffles, 0u);
    }
    for (const KernelWork& kernel : {plain_kernel, avx512_kernel}) {
      const WorkPerElement work = work_per_element(ElementType::int32, c.compute_iters, kernel);
      EXPECT_EQ(work.additions, c.int_additions);
      EXPECT_EQ(work.multiplications, c.int_multiplications);
      EXPECT_EQ(work.shuffles, 0u);  // the integer kernel transposes nothing
    }
  }
}

// With the transposes and the merge: v * 4 + v and three more lanes and the
// block result make five additions at 0 iterations (not eight); from 1
// iteration on the arithmetic is as without; every float element takes 4
// shuffles and every double 3, whatever the iterations.
TEST(WorkPerElement, TheKernelsShufflesAndTheirMergeOfTheFirstAdditions) {
  const struct {
    ElementType type;
    uint32_t compute_iters;
    KernelWork kernel;
    WorkPerElement work;
  } cases[] = {
      {ElementType::float32, 0, avx512_kernel, {5, 0, 4}},
      {ElementType::float64, 0, avx512_kernel, {5, 0, 3}},
      {ElementType::float32, 1, avx512_kernel, {9, 1, 4}},
      {ElementType::float64, 8, avx512_kernel, {16, 1, 3}},
      {ElementType::float32, 512, avx512_kernel, {520, 505, 4}},
      // AVX2: W = 8 floats, 4 doubles; no merge there.
      {ElementType::float32, 0, {{3, 2, 0}, false}, {8, 0, 3}},
      {ElementType::float64, 12, {{3, 2, 0}, false}, {20, 5, 2}},
      // The merge alone, without vectors to transpose.
      {ElementType::float64, 0, {{0, 0, 0}, true}, {5, 0, 0}},
      {ElementType::int32, 0, avx512_kernel, {1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << element_type_name(c.type) << " at " << c.compute_iters);
    const WorkPerElement work = work_per_element(c.type, c.compute_iters, c.kernel);
    EXPECT_EQ(work.additions, c.work.additions);
    EXPECT_EQ(work.multiplications, c.work.multiplications);
    EXPECT_EQ(work.shuffles, c.work.shuffles);
  }
}

// The integer counts are those of a real regrouping: a block evaluated with
// exactly that many additions and multiplications per element (multiples of
// v and v * v by a lane count, and constants added outside any product,
// summed once per block, are free) gives the kernel's result.
struct Counted {
  uint32_t value = 0;
  uint64_t additions = 0, multiplications = 0;
  uint32_t add(uint32_t a, uint32_t b) { return ++additions, a + b; }
  uint32_t multiply(uint32_t a, uint32_t b) { return ++multiplications, a * b; }
};

uint32_t lane_rounds(uint32_t n, uint32_t k) { return n / 8 + (k < n % 8 ? 1 : 0); }

// The kernel's definition: eight lanes from v, iteration j updates lane
// j mod 8 as t = t * t + c[k], lanes summed, the sum added to the block.
uint32_t reference_block(const std::vector<uint32_t>& elements, const uint32_t* c, uint32_t n) {
  uint32_t block = 0;
  for (const uint32_t v : elements) {
    uint32_t t[8];
    for (uint32_t& lane : t) lane = v;
    for (uint32_t j = 0; j < n; ++j) t[j % 8] = t[j % 8] * t[j % 8] + c[j % 8];
    uint32_t sum = 0;
    for (const uint32_t lane : t) sum += lane;
    block += sum;
  }
  return block;
}

TEST(WorkPerElement, IntegerCountsAreARegroupingWithTheKernelsResult) {
  std::mt19937 random(12345);
  std::vector<uint32_t> elements(5);
  uint32_t c[8];
  for (const uint32_t n : sweep_counts) {
    SCOPED_TRACE(n);
    for (uint32_t& v : elements) v = random();
    for (uint32_t& ck : c) ck = random();
    uint32_t untouched = 0, single = 0, block_constants = 0;
    for (uint32_t k = 0; k < 8; ++k) {
      if (lane_rounds(n, k) == 0) ++untouched;
      if (lane_rounds(n, k) == 1) ++single;
      if (lane_rounds(n, k) >= 1) block_constants += c[k];  // every updated lane's last constant
    }
    Counted count;
    uint32_t block = 0;
    for (const uint32_t v : elements) {
      const uint32_t square = n >= 1 ? count.multiply(v, v) : 0;
      std::vector<uint32_t> groups;
      if (untouched > 0) groups.push_back(untouched * v);
      if (single > 0) groups.push_back(single * square);
      for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t rounds = lane_rounds(n, k);
        if (rounds < 2) continue;
        uint32_t t = count.add(square, c[k]);
        for (uint32_t r = 1; r < rounds; ++r) {
          t = count.multiply(t, t);
          if (r + 1 < rounds) t = count.add(t, c[k]);
        }
        groups.push_back(t);
      }
      uint32_t total = groups[0];
      for (size_t g = 1; g < groups.size(); ++g) total = count.add(total, groups[g]);
      block = count.add(block, total);
    }
    block += static_cast<uint32_t>(elements.size()) * block_constants;  // once per block
    EXPECT_EQ(block, reference_block(elements, c, n));
    const WorkPerElement work = work_per_element(ElementType::int32, n, avx512_kernel);
    EXPECT_EQ(count.additions, work.additions * elements.size());
    EXPECT_EQ(count.multiplications, work.multiplications * elements.size());
  }
}

// A view of 1,024,000 bytes: 256,000 floats or ints, 128,000 doubles.
constexpr uint64_t bytes = 1'024'000;
constexpr double fast = 1e15;  // a ceiling that never binds

TEST(AttainableTime, TheLargestOfTheLimitsBinds) {
  const struct {
    ElementType type;
    uint32_t compute_iters;
    KernelWork kernel;
    Ceilings ceilings;
    double seconds;
    Bound bound;
  } cases[] = {
      // bytes / memory rate
      {ElementType::float32, 4, plain_kernel, {1e9, fast, fast, fast, fast, fast}, bytes / 1e9, Bound::memory},
      // 128,000 doubles x 16 additions at 8 iterations
      {ElementType::float64, 8, plain_kernel, {fast, 1e9, fast, fast, fast, fast}, 128'000.0 * 16 / 1e9,
       Bound::additions},
      // 256,000 ints x 505 multiplications at 512 iterations
      {ElementType::int32, 512, plain_kernel, {fast, fast, 1e9, fast, fast, fast}, 256'000.0 * 505 / 1e9,
       Bound::multiplications},
      // 256,000 floats x (20 + 5) operations at 12 iterations
      {ElementType::float32, 12, plain_kernel, {fast, fast, fast, 1e9, fast, fast}, 256'000.0 * 25 / 1e9,
       Bound::operations},
      // ints at 12 iterations: 9 additions and 5 multiplications
      {ElementType::int32, 12, plain_kernel, {fast, 1e9, 1e9, 3e9, fast, fast}, 256'000.0 * 9 / 1e9,
       Bound::additions},
      {ElementType::int32, 12, plain_kernel, {fast, 1e9, 1e9, 1.5e9, fast, fast}, 256'000.0 * 14 / 1.5e9,
       Bound::operations},
      // no multiplications at 0 iterations: a slow multiplier binds nothing
      {ElementType::float32, 0, plain_kernel, {1e9, fast, 1.0, fast, fast, fast}, bytes / 1e9, Bound::memory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << element_type_name(c.type) << " at " << c.compute_iters);
    const Attainable attainable = attainable_time(c.type, c.compute_iters, bytes, c.kernel, c.ceilings);
    EXPECT_DOUBLE_EQ(attainable.seconds, c.seconds);
    EXPECT_EQ(attainable.bound, c.bound);
  }
}

// The transposes' shuffles: alone against the shuffle rate, and with the
// additions against the rate of both side by side, on AVX-512 (4 shuffles
// per float, 3 per double) and AVX2 (3 and 2). Ceilings in 10^9 per second:
// memory, additions, multiplications, best mix, shuffles, both.
TEST(AttainableTime, ShufflesAloneAndWithTheAdditions) {
  constexpr KernelWork avx2_kernel{{3, 2, 0}, false};
  const struct {
    ElementType type;
    uint32_t compute_iters;
    KernelWork kernel;
    Ceilings ceilings;
    double seconds;
    Bound bound;
  } cases[] = {
      // Shuffles on two pipes, additions on four that the shuffles share:
      // floats at 8 iterations, 16 additions and 4 shuffles per element,
      // 256,000 x 20 = 5,120,000 on 400 G per second; the additions alone
      // would take 256,000 x 16 / 400 G, the shuffles 256,000 x 4 / 200 G.
      {ElementType::float32, 8, avx512_kernel, {fast, 400e9, 200e9, 400e9, 200e9, 400e9}, 256'000.0 * 20 / 400e9,
       Bound::additions_with_shuffles},
      // Shuffles on pipes of their own (the mix runs at the sum of both):
      // the additions bind, as they would without any shuffle.
      {ElementType::float32, 8, avx512_kernel, {fast, 400e9, 200e9, fast, 200e9, 600e9}, 256'000.0 * 16 / 400e9,
       Bound::additions},
      // Slow shuffles: doubles at 0 iterations, 5 additions (merged) and 3
      // shuffles per element; 128,000 x 3 on 10 G per second.
      {ElementType::float64, 0, avx512_kernel, {fast, 400e9, 200e9, 400e9, 10e9, 400e9}, 128'000.0 * 3 / 10e9,
       Bound::shuffles},
      // Floats at 0 iterations, merged: 5 additions and 4 shuffles, 9 per
      // element on 100 G per second.
      {ElementType::float32, 0, avx512_kernel, {fast, 400e9, 200e9, 400e9, 200e9, 100e9}, 256'000.0 * 9 / 100e9,
       Bound::additions_with_shuffles},
      // AVX2 without the merge: 8 additions and 3 shuffles per float.
      {ElementType::float32, 0, avx2_kernel, {fast, 400e9, 200e9, 400e9, 200e9, 100e9}, 256'000.0 * 11 / 100e9,
       Bound::additions_with_shuffles},
      {ElementType::float64, 0, avx2_kernel, {fast, 400e9, 200e9, 400e9, 10e9, 400e9}, 128'000.0 * 2 / 10e9,
       Bound::shuffles},
      // Memory still binds when it is slowest.
      {ElementType::float32, 0, avx512_kernel, {1e9, 400e9, 200e9, 400e9, 200e9, 100e9}, bytes / 1e9,
       Bound::memory},
      // Ints shuffle nothing: rates of shuffles (absent for them, or made up
      // here) bind nothing, and the mixed rate does not hold their
      // additions either.
      {ElementType::int32, 12, avx512_kernel, {fast, 1e9, fast, fast, 1.0, 1.0}, 256'000.0 * 9 / 1e9,
       Bound::additions},
      // A target without shuffle figures (one-lane vectors): unmeasured
      // ceilings bind nothing.
      {ElementType::float32, 8, avx512_kernel, {fast, 400e9, 200e9, fast, NAN, 0.0}, 256'000.0 * 16 / 400e9,
       Bound::additions},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << element_type_name(c.type) << " at " << c.compute_iters);
    const Attainable attainable = attainable_time(c.type, c.compute_iters, bytes, c.kernel, c.ceilings);
    EXPECT_DOUBLE_EQ(attainable.seconds, c.seconds);
    EXPECT_EQ(attainable.bound, c.bound);
  }
}

TEST(AttainableTime, TiesGoToTheEarlierBoundAndUnmeasuredCeilingsBindNothing) {
  // 256,000 floats x 8 additions = 2,048,000 additions, as many as bytes x 2.
  const Attainable tie =
      attainable_time(ElementType::float32, 0, bytes, plain_kernel, {1e9, 2e9, fast, fast, fast, fast});
  EXPECT_EQ(tie.bound, Bound::memory);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Attainable without_adders =
      attainable_time(ElementType::float32, 0, bytes, plain_kernel, {1e9, nan, fast, 0.0, nan, nan});
  EXPECT_EQ(without_adders.bound, Bound::memory);
  EXPECT_DOUBLE_EQ(without_adders.seconds, bytes / 1e9);
  // 256,000 floats x 4 shuffles on 1.024 G per second, as long as the
  // additions with them (9 per element) on 2.304 G: the shuffles alone come
  // first.
  const Attainable shuffle_tie =
      attainable_time(ElementType::float32, 0, bytes, avx512_kernel, {fast, fast, fast, fast, 1.024e9, 2.304e9});
  EXPECT_EQ(shuffle_tie.bound, Bound::shuffles);
}

TEST(AttainableTime, BoundNames) {
  EXPECT_STREQ(bound_name(Bound::memory), "memory");
  EXPECT_STREQ(bound_name(Bound::operations), "operations");
  EXPECT_STREQ(bound_name(Bound::shuffles), "shuffles");
  EXPECT_STREQ(bound_name(Bound::additions_with_shuffles), "additions_with_shuffles");
}

TEST(RooflineEfficiency, TheBetterOfBandwidthAndRate) {
  EXPECT_DOUBLE_EQ(roofline_efficiency(10e9, 80e9, 100e9, 200e9), 0.8);
  EXPECT_DOUBLE_EQ(roofline_efficiency(150e9, 20e9, 100e9, 200e9), 0.75);
}

TEST(SweepIdeals, AMadeUpSweepOfTwoCells) {
  const std::vector<CellAttainable> cells = {{1.0, 3.0}, {2.0, 4.0}};
  EXPECT_EQ(executions_per_cell, 29);
  EXPECT_DOUBLE_EQ(sweep_attainable_ideal(cells), 29 * 3.0);
  // First cell: 19 whole + its untimed one on the whole team + 9 half;
  // second: 19 whole + 9 half + its untimed one on the half team.
  EXPECT_DOUBLE_EQ(harness_attainable_ideal(cells, 2), (19 + 1) * 1.0 + 9 * 3.0 + 19 * 2.0 + (9 + 1) * 4.0);
  EXPECT_DOUBLE_EQ(harness_attainable_ideal(cells, 8), harness_attainable_ideal(cells, 2));
  // One thread: one untimed and 19 timed executions per cell on it.
  EXPECT_DOUBLE_EQ(harness_attainable_ideal(cells, 1), 20 * 1.0 + 20 * 2.0);
}

}  // namespace
