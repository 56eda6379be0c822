// The memory limit of the working array: MemAvailable from a meminfo file,
// the physical memory as the fallback and the cap, and the whole-page rule.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "gtest/gtest.h"
#include "src/working_array.h"

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kUnitBytes = doubles_per_unit * sizeof(double);

// A meminfo file with `text`; its path.
std::string meminfo_fixture(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + "korvanta_meminfo_" + name;
  std::ofstream(path) << text;
  return path;
}

uint64_t physical_bytes() {
  return static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) *
         static_cast<uint64_t>(sysconf(_SC_PAGE_SIZE));
}

const char kModernHead[] =
    "MemTotal:       24683496 kB\n"
    "MemFree:          123456 kB\n";
const char kModernTail[] =
    "Buffers:           41000 kB\n"
    "Cached:           390000 kB\n";

TEST(AvailableMemoryTest, ReadsMemAvailableOnly) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<uint64_t> bytes;
  };
  const Case cases[] = {
      {"modern", std::string(kModernHead) + "MemAvailable:   24298064 kB\n" + kModernTail,
       uint64_t{24298064} * 1024},
      // Before kernel 3.14: MemFree is not the same thing and must not be used.
      {"old", std::string(kModernHead) + kModernTail, std::nullopt},
      {"zero", std::string(kModernHead) + "MemAvailable:          0 kB\n", uint64_t{0}},
      {"first_line", "MemAvailable: 65536 kB\n", 64 * kMiB},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(available_memory_bytes(meminfo_fixture(c.name, c.text).c_str()), c.bytes);
  }
  EXPECT_EQ(available_memory_bytes("/nonexistent/meminfo"), std::nullopt);
}

// Sets the meminfo hook for one test and clears it afterwards.
class MemoryLimitTest : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv(meminfo_environment_variable); }
  MemoryLimit limit_with(const std::string& name, const std::string& text) {
    setenv(meminfo_environment_variable, meminfo_fixture(name, text).c_str(), 1);
    return working_memory_limit();
  }
};

TEST_F(MemoryLimitTest, EstimateBelowPhysicalMemoryIsTheLimit) {
  const MemoryLimit limit = limit_with("small", "MemAvailable: 65536 kB\n");
  EXPECT_EQ(limit.bytes, 64 * kMiB);
  EXPECT_TRUE(limit.from_available_estimate);
}

TEST_F(MemoryLimitTest, PhysicalMemoryWithoutAnEstimateOrWithALargerOne) {
  const uint64_t physical = physical_bytes();
  const std::string beyond = "MemAvailable: " + std::to_string(physical / 1024 * 2) + " kB\n";
  for (const auto& [name, text] :
       {std::pair{"none", std::string(kModernHead)}, std::pair{"beyond", beyond}}) {
    SCOPED_TRACE(name);
    const MemoryLimit limit = limit_with(name, text);
    EXPECT_EQ(limit.bytes, physical);
    EXPECT_FALSE(limit.from_available_estimate);
  }
  setenv(meminfo_environment_variable, "/nonexistent/meminfo", 1);
  EXPECT_EQ(working_memory_limit().bytes, physical);
}

TEST_F(MemoryLimitTest, UnsetOrEmptyHookReadsTheKernelsFigure) {
  if (!available_memory_bytes("/proc/meminfo")) GTEST_SKIP() << "this kernel gives no MemAvailable";
  unsetenv(meminfo_environment_variable);
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "unset");
    if (empty) setenv(meminfo_environment_variable, "", 1);
    // The kernel's figure moves between reads: the limit must lie between
    // one read before and one after, give or take a little.
    const uint64_t before = *available_memory_bytes("/proc/meminfo");
    const MemoryLimit limit = working_memory_limit();
    const uint64_t after = *available_memory_bytes("/proc/meminfo");
    EXPECT_TRUE(limit.from_available_estimate);
    EXPECT_GE(limit.bytes + 64 * kMiB, std::min(before, after));
    EXPECT_LE(limit.bytes, std::max(before, after) + 64 * kMiB);
  }
}

TEST(FitsMemoryLimitTest, WholeTwoMebibytePagesWithinTheLimit) {
  struct Case {
    uint64_t elements;
    uint64_t limit_bytes;
    bool fits;
  };
  const uint64_t eight_units = 8 * doubles_per_unit;
  const Case cases[] = {
      {eight_units, 8 * kUnitBytes, true},
      {eight_units + 1, 8 * kUnitBytes, false},  // one more double takes a page more
      {eight_units + 1, 8 * kUnitBytes + 2 * kMiB, true},
      // A limit that is no whole number of pages is rounded down.
      {eight_units, 8 * kUnitBytes + kMiB, true},
      {eight_units + 1, 8 * kUnitBytes + kMiB, false},
      {eight_units, 8 * kUnitBytes - 1, false},
      {1, 0, false},
      // Huge counts against an unknown limit: no overflow lets them pass.
      {UINT64_MAX / 8, UINT64_MAX, false},
      {UINT64_MAX, UINT64_MAX, false},
      {(uint64_t{1} << 32) * doubles_per_unit, UINT64_MAX, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.elements << " doubles, limit " << c.limit_bytes);
    EXPECT_EQ(fits_memory_limit(c.elements, {c.limit_bytes, true}), c.fits);
  }
}

TEST(AllocateWorkingArrayTest, RefusesBeyondTheLimitWithoutAllocating) {
  const MemoryLimit limit{8 * kUnitBytes, true};
  EXPECT_EQ(allocate_working_array(9 * doubles_per_unit, limit), nullptr);
  double* array = allocate_working_array(8 * doubles_per_unit, limit);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(array) % (2 * kMiB), 0u);
  array[8 * doubles_per_unit - 1] = 1.0;  // the last element is there
  release_working_array(array);
}

}  // namespace
