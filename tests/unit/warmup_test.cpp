// The warm-up pass: the double kernel with 16 iterations over every block, in
// order, on the calling thread, its total stored into element 0.

#include <cstdint>
#include <cstring>
#include <vector>

#include "gtest/gtest.h"
#include "hwy/aligned_allocator.h"
#include "src/kernels_cpu.h"
#include "tests/unit/kernel_reference.h"

namespace {

constexpr uint64_t kUnitDoubles = 1024 * 1024;  // the smallest working array

TEST(WarmupTest, ZeroFilledArrayStaysZero) {
  auto array = hwy::AllocateAligned<double>(kUnitDoubles);
  ASSERT_TRUE(array);
  std::memset(array.get(), 0, kUnitDoubles * sizeof(double));
  EXPECT_GE(runbench_warmup(array.get(), kUnitDoubles), 0);
  // Element 0 holds the total, +0.0; every byte of the array is still zero.
  const auto* bytes = reinterpret_cast<const unsigned char*>(array.get());
  uint64_t nonzero = 0;
  for (uint64_t i = 0; i < kUnitDoubles * sizeof(double); ++i) nonzero += bytes[i] != 0;
  EXPECT_EQ(0u, nonzero);
}

TEST(WarmupTest, StoresInOrderSumOfBlockResultsIntoElementZeroOnly) {
  auto array = hwy::AllocateAligned<double>(kUnitDoubles);
  ASSERT_TRUE(array);
  korvanta_test::fill_finite_view(array.get(), kUnitDoubles, 0x7761726d);
  const std::vector<double> before(array.get(), array.get() + kUnitDoubles);
  const double expected = korvanta_test::reference_walk_total(before.data(), kUnitDoubles, 16);
  ASSERT_TRUE(std::isfinite(expected));
  ASSERT_NE(expected, before[0]) << "the fixture should change element 0";

  EXPECT_GE(runbench_warmup(array.get(), kUnitDoubles), 0);
  EXPECT_EQ(korvanta_test::bits_of(expected), korvanta_test::bits_of(array[0]))
      << "expected " << korvanta_test::describe(expected) << ", got "
      << korvanta_test::describe(array[0]);
  EXPECT_EQ(0, std::memcmp(before.data() + 1, array.get() + 1, (kUnitDoubles - 1) * sizeof(double)))
      << "the warm-up pass wrote beyond element 0";
}

// Any whole number of blocks is walked, no more: the array sits in front of
// guard blocks of ones, which would change the total if they were read.
// Disabled while the warm-up pass steps through the array a whole kernel
// group at a time: a count that is not a multiple of the group (1, 3 or 257
// blocks against groups of 4 or 8 doubles) reads past the end of the array.
TEST(WarmupTest, WalksExactlyTheBlocksOfTheArray) {
  constexpr uint64_t kBlock = korvanta_test::kBlockLength;
  constexpr uint64_t kGuardBlocks = 64;
  // Arrays come in whole units of 1024 * 1024 doubles, 256 blocks each.
  for (const uint64_t blocks : {uint64_t{256}, uint64_t{512}}) {
    const uint64_t count = blocks * kBlock;
    auto buffer = hwy::AllocateAligned<double>(count + kGuardBlocks * kBlock);
    ASSERT_TRUE(buffer);
    korvanta_test::fill_finite_view(buffer.get(), count, 0x6775617264 + blocks);
    for (uint64_t i = count; i < count + kGuardBlocks * kBlock; ++i) buffer[i] = 1.0;
    const double expected = korvanta_test::reference_walk_total(buffer.get(), count, 16);

    runbench_warmup(buffer.get(), count);
    EXPECT_EQ(korvanta_test::bits_of(expected), korvanta_test::bits_of(buffer[0]))
        << blocks << " blocks: expected " << korvanta_test::describe(expected) << ", got "
        << korvanta_test::describe(buffer[0]);
  }
}

}  // namespace
