// Reading the caches: a fake sysfs tree, CPUID's registers as this project's
// development machine returns them, the plausibility rules and the working
// sets chosen from the sizes.
#include "bench/cache_info.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/bench/fake_tree.h"

namespace {

// One cache directory of a fake CPU: level, type, size and sharing.
void fake_cache(const FakeTree& tree, const std::string& cpu, int index, const std::string& level,
                const std::string& type, const std::string& size, const std::string& shared) {
  const std::string dir = cpu + "/cache/index" + std::to_string(index) + "/";
  tree.file(dir + "level", level + "\n");
  tree.file(dir + "type", type + "\n");
  tree.file(dir + "size", size + "\n");
  tree.file(dir + "shared_cpu_list", shared + "\n");
}

TEST(CachesFromSysfs, DataAndUnifiedCachesOfTheFirstCpuInLevelOrder) {
  FakeTree tree;
  // cpu10 sorts before cpu2 as text; cpu2 comes first as a number, but cpu0
  // has no cache directory and cpu1 is the first that has one.
  tree.directory("cpu0/topology");
  fake_cache(tree, "cpu10", 0, "1", "Data", "16K", "10");
  fake_cache(tree, "cpu1", 3, "3", "Unified", "32768K", "0-7,16-23");
  fake_cache(tree, "cpu1", 0, "1", "Data", "48K", "1,17");
  fake_cache(tree, "cpu1", 1, "1", "Instruction", "32K", "1,17");
  fake_cache(tree, "cpu1", 2, "2", "Unified", "1024K", "1,17");
  fake_cache(tree, "cpu2", 0, "1", "Data", "64K", "2");
  tree.file("cpu1/cache/uevent", "");

  const std::vector<CacheLevel> caches = caches_from_sysfs(tree.root());
  ASSERT_EQ(caches.size(), 3u);
  const struct {
    int level;
    const char* kind;
    uint64_t bytes;
    int shared;
  } expected[] = {{1, "data", 48 << 10, 2}, {2, "unified", 1 << 20, 2}, {3, "unified", 32u << 20, 16}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(caches[i].level, expected[i].level);
    EXPECT_EQ(caches[i].kind, expected[i].kind);
    EXPECT_EQ(caches[i].bytes, expected[i].bytes);
    EXPECT_EQ(caches[i].shared_by_cpus, expected[i].shared);
    EXPECT_EQ(caches[i].source, "sysfs");
  }
}

TEST(CachesFromSysfs, NoCacheDirectoryAnywhere) {
  FakeTree tree;
  tree.directory("cpu0/topology");
  tree.directory("cpufreq");
  EXPECT_TRUE(caches_from_sysfs(tree.root()).empty());
  EXPECT_TRUE(caches_from_sysfs(tree.root() + "/missing").empty());
}

TEST(CachesFromSysfs, MissingSizeReadsAsUnknownAndMissingSharingAsPrivate) {
  FakeTree tree;
  tree.file("cpu0/cache/index0/level", "2\n");
  tree.file("cpu0/cache/index0/type", "Unified\n");
  const std::vector<CacheLevel> caches = caches_from_sysfs(tree.root());
  ASSERT_EQ(caches.size(), 1u);
  EXPECT_EQ(caches[0].bytes, 0u);
  EXPECT_EQ(caches[0].shared_by_cpus, 1);
}

TEST(CpuListCount, RangesAndSingles) {
  const struct {
    const char* list;
    int count;
  } cases[] = {{"0", 1}, {"0-1", 2}, {"0-7,16-23", 16}, {"1,17", 2}, {"3,5-6,9\n", 4},
               {"", 0},  {"x", 0},   {"4-2", 0},        {"1-", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(cpu_list_count(c.list), c.count) << '"' << c.list << '"';
  }
}

// CPUID leaf 4 subleaves of a processor with a 48 KiB 12-way L1 data cache
// (64 sets), a 32 KiB instruction cache and a 2 MiB 16-way L2 shared by two
// threads.
TEST(CpuidDeterministicLeaves, DecodesDataAndUnifiedSubleaves) {
  const auto l1 = decode_cache_subleaf(0x04000121, 0x02c0003f, 0x0000003f, "CPUID leaf 4");
  ASSERT_TRUE(l1.has_value());
  EXPECT_EQ(l1->level, 1);
  EXPECT_EQ(l1->kind, "data");
  EXPECT_EQ(l1->bytes, 48u << 10);
  EXPECT_EQ(l1->shared_by_cpus, 1);
  EXPECT_EQ(l1->source, "CPUID leaf 4");

  EXPECT_FALSE(decode_cache_subleaf(0x04000122, 0x01c0003f, 0x0000003f, "x").has_value());  // instructions
  EXPECT_FALSE(decode_cache_subleaf(0, 0, 0, "x").has_value());                             // no more caches

  const auto l2 = decode_cache_subleaf(0x04004143, 0x03c0003f, 0x000007ff, "CPUID leaf 4");
  ASSERT_TRUE(l2.has_value());
  EXPECT_EQ(l2->level, 2);
  EXPECT_EQ(l2->kind, "unified");
  EXPECT_EQ(l2->bytes, 2u << 20);
  EXPECT_EQ(l2->shared_by_cpus, 2);
}

// AMD's older leaves as the development machine (a virtual AMD EPYC)
// returns them: 48 KiB L1 data, 1 MiB L2 and an L3 of 1016 x 512 KiB.
TEST(CpuidLegacyLeaves, DecodesTheDevelopmentMachinesRegisters) {
  const std::vector<CacheLevel> caches = decode_amd_legacy_leaves(0x300c0140, 0x04006140, 0x0fe09140, 1, 2);
  ASSERT_EQ(caches.size(), 3u);
  EXPECT_EQ(caches[0].bytes, 48u << 10);
  EXPECT_EQ(caches[0].kind, "data");
  EXPECT_EQ(caches[0].source, "CPUID leaf 0x80000005");
  EXPECT_EQ(caches[1].bytes, 1u << 20);
  EXPECT_EQ(caches[1].shared_by_cpus, 1);
  EXPECT_EQ(caches[1].source, "CPUID leaf 0x80000006");
  EXPECT_EQ(caches[2].bytes, 532'676'608u);
  EXPECT_EQ(caches[2].shared_by_cpus, 2);

  EXPECT_TRUE(decode_amd_legacy_leaves(0, 0, 0, 1, 2).empty());
}

TEST(CheckedCaches, ImplausibleAndUnknownSizesBecomeWarnings) {
  CacheFindings findings = checked_caches({
      {1, "data", 48 << 10, 1, "sysfs"},
      {2, "unified", 0, 1, "sysfs"},
      {3, "unified", 532'676'608, 2, "CPUID leaf 0x80000006"},
  });
  ASSERT_EQ(findings.caches.size(), 1u);
  EXPECT_EQ(findings.caches[0].level, 1);
  ASSERT_EQ(findings.warnings.size(), 2u);
  EXPECT_NE(findings.warnings[0].find("L2"), std::string::npos);
  EXPECT_NE(findings.warnings[0].find("unknown"), std::string::npos);
  EXPECT_NE(findings.warnings[1].find("L3"), std::string::npos);
  EXPECT_NE(findings.warnings[1].find("508 MiB"), std::string::npos);
  EXPECT_NE(findings.warnings[1].find("CPUID leaf 0x80000006"), std::string::npos);
  EXPECT_NE(findings.warnings[1].find("implausible"), std::string::npos);
}

TEST(CheckedCaches, LargeCachesSharedByManyCpusArePlausible) {
  const CacheFindings findings = checked_caches({
      {3, "unified", 96u << 20, 1, "sysfs"},     // a large cache on a small virtual machine
      {3, "unified", 504u << 20, 128, "sysfs"},  // a whole socket's cache
      {1, "data", 512, 1, "sysfs"},              // too small for any cache
  });
  EXPECT_EQ(findings.caches.size(), 2u);
  ASSERT_EQ(findings.warnings.size(), 1u);
  EXPECT_NE(findings.warnings[0].find("below 1 KiB"), std::string::npos);
}

TEST(CheckedCaches, NothingUsableLeftIsAWarningToo) {
  const CacheFindings findings = checked_caches({});
  EXPECT_TRUE(findings.caches.empty());
  ASSERT_EQ(findings.warnings.size(), 1u);
  EXPECT_NE(findings.warnings[0].find("only memory"), std::string::npos);
}

TEST(MachineCaches, SysfsComesFirst) {
  FakeTree tree;
  fake_cache(tree, "cpu0", 0, "1", "Data", "32K", "0");
  const CacheFindings findings = machine_caches(tree.root(), 2);
  ASSERT_EQ(findings.caches.size(), 1u);
  EXPECT_EQ(findings.caches[0].bytes, 32u << 10);
  EXPECT_EQ(findings.caches[0].source, "sysfs");
}

TEST(LastLevelCache, OneInstancePerGroupOfSharingCpus) {
  const std::vector<CacheLevel> caches = {{1, "data", 48 << 10, 1, "sysfs"}, {3, "unified", 32u << 20, 16, "sysfs"}};
  EXPECT_EQ(last_level_cache_bytes(caches, 16), 32u << 20);
  EXPECT_EQ(last_level_cache_bytes(caches, 64), 4 * (32ull << 20));
  EXPECT_EQ(last_level_cache_bytes(caches, 20), 2 * (32ull << 20));  // a partly filled second group
  EXPECT_EQ(last_level_cache_bytes({}, 4), 0u);
}

TEST(CacheWorkingSets, HalfOfEachLevelSplitAmongTheThreadsThatShareIt) {
  const std::vector<CacheLevel> caches = {
      {1, "data", 48 << 10, 1, "sysfs"},
      {2, "unified", 1 << 20, 2, "sysfs"},      // shared by the two threads of a core
      {3, "unified", 32u << 20, 16, "sysfs"},
  };
  const struct {
    int threads;
    uint64_t per_thread[3];
    uint64_t working_set[3];
  } cases[] = {
      {1, {24 << 10, 512 << 10, 16 << 20}, {24 << 10, 512 << 10, 16 << 20}},
      {2, {24 << 10, 256 << 10, 8 << 20}, {24 << 10, 512 << 10, 16 << 20}},
      {8, {24 << 10, 256 << 10, 2 << 20}, {24 << 10, 512 << 10, 16 << 20}},
      {64, {24 << 10, 256 << 10, 1 << 20}, {24 << 10, 512 << 10, 16 << 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threads);
    const std::vector<ReadWorkingSet> sets = cache_working_sets(caches, c.threads, 4096);
    ASSERT_EQ(sets.size(), 3u);
    const char* const levels[3] = {"L1", "L2", "L3"};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(sets[i].level, levels[i]);
      EXPECT_EQ(sets[i].bytes_per_thread, c.per_thread[i]);
      EXPECT_EQ(sets[i].working_set_bytes, c.working_set[i]);
    }
  }
}

TEST(CacheWorkingSets, WholeGranulesAndOneFigurePerLevel) {
  const std::vector<CacheLevel> caches = {
      {1, "data", 3 << 10, 1, "sysfs"},   // half is below one granule
      {1, "unified", 64 << 10, 1, "sysfs"},
      {2, "unified", 1'000'000, 3, "sysfs"},
  };
  const std::vector<ReadWorkingSet> sets = cache_working_sets(caches, 4, 4096);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].bytes_per_thread, 4096u);
  // 500,000 bytes among 3 threads: 166,666, down to 40 granules.
  EXPECT_EQ(sets[1].bytes_per_thread, 40u * 4096);
  EXPECT_EQ(sets[1].working_set_bytes, 3u * 40 * 4096);
}

}  // namespace
