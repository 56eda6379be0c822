// The probe settings that the environment may choose: parsing and refusals.
#include "bench/probe_settings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

std::vector<std::string> names(const ProbeSettings& settings) {
  std::vector<std::string> result;
  for (const ArrayRead& read : settings.reads) result.push_back(read.name);
  return result;
}

TEST(ProbeSettings, DefaultsWhenUnsetOrEmpty) {
  for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
    const ProbeSettingsResult result = probe_settings(empty, empty, empty);
    EXPECT_EQ(result.problem, "");
    EXPECT_DOUBLE_EQ(result.settings.run_seconds, 0.04);
    EXPECT_EQ(result.settings.shuffle_mixes,
              (std::vector<ShuffleMix>{ShuffleMix::few, ShuffleMix::half, ShuffleMix::even}));
    EXPECT_EQ(names(result.settings),
              (std::vector<std::string>{"plain", "plain+t0:16384", "streams4", "tiles+nta:1024"}));
  }
}

TEST(ProbeSettings, ReadsAreParsed) {
  const ProbeSettingsResult result =
      probe_settings(nullptr, nullptr, "streams4+nta:2048,tiles,plain+t1:64,streams8+t2:1048576,plain");
  ASSERT_EQ(result.problem, "");
  const std::vector<ArrayRead>& reads = result.settings.reads;
  ASSERT_EQ(reads.size(), 5u);
  const struct {
    ReadLayout layout;
    int streams;
    PrefetchHint hint;
    uint64_t distance;
  } expected[] = {
      {ReadLayout::streams, 4, PrefetchHint::nta, 2048},  {ReadLayout::tiles, 1, PrefetchHint::none, 0},
      {ReadLayout::plain, 1, PrefetchHint::t1, 64},       {ReadLayout::streams, 8, PrefetchHint::t2, 1048576},
      {ReadLayout::plain, 1, PrefetchHint::none, 0},
  };
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(reads[i].name);
    EXPECT_EQ(reads[i].layout, expected[i].layout);
    EXPECT_EQ(reads[i].streams, expected[i].streams);
    EXPECT_EQ(reads[i].hint, expected[i].hint);
    EXPECT_EQ(reads[i].distance_bytes, expected[i].distance);
  }
}

TEST(ProbeSettings, AllNamesEveryReadOnceAndRepeatsAreDropped) {
  const ProbeSettingsResult all = probe_settings(nullptr, nullptr, "all");
  ASSERT_EQ(all.problem, "");
  EXPECT_EQ(all.settings.reads.size(), 18u);
  const std::vector<std::string> all_names = names(all.settings);
  for (const char* name : {"plain", "streams2", "streams8", "tiles", "plain+t0:16384", "tiles+nta:1024"}) {
    EXPECT_EQ(std::count(all_names.begin(), all_names.end(), name), 1) << name;
  }
  EXPECT_EQ(names(probe_settings(nullptr, nullptr, "tiles,plain,tiles").settings),
            (std::vector<std::string>{"tiles", "plain"}));
}

TEST(ProbeSettings, SecondsAndShuffleMixes) {
  const ProbeSettingsResult result = probe_settings("0.005", "even,few,even", nullptr);
  ASSERT_EQ(result.problem, "");
  EXPECT_DOUBLE_EQ(result.settings.run_seconds, 0.005);
  EXPECT_EQ(result.settings.shuffle_mixes, (std::vector<ShuffleMix>{ShuffleMix::even, ShuffleMix::few}));
  EXPECT_EQ(probe_settings(nullptr, "half", nullptr).settings.shuffle_mixes, std::vector<ShuffleMix>{ShuffleMix::half});
  EXPECT_DOUBLE_EQ(shuffles_per_addition(ShuffleMix::few), 0.2);
  EXPECT_DOUBLE_EQ(shuffles_per_addition(ShuffleMix::half), 0.5);
  EXPECT_DOUBLE_EQ(shuffles_per_addition(ShuffleMix::even), 1.0);
}

TEST(ProbeSettings, RefusalsNameTheVariableAndTheText) {
  const struct {
    const char* seconds;
    const char* mix;
    const char* reads;
    const char* problem_start;
  } cases[] = {
      {"abc", nullptr, nullptr,
       "KORVANTA_BENCH_PROBE_SECONDS must be a number of seconds from 0.001 to 10, not \"abc\"."},
      {"0", nullptr, nullptr, "KORVANTA_BENCH_PROBE_SECONDS must be a number of seconds from 0.001 to 10, not \"0\"."},
      {"11", nullptr, nullptr, "KORVANTA_BENCH_PROBE_SECONDS must be"},
      {"nan", nullptr, nullptr, "KORVANTA_BENCH_PROBE_SECONDS must be"},
      {"0.04s", nullptr, nullptr, "KORVANTA_BENCH_PROBE_SECONDS must be"},
      {nullptr, "uneven", nullptr,
       "KORVANTA_BENCH_SHUFFLE_MIX names no mix of shuffles and additions as \"uneven\": give few, half or even (1 "
       "shuffle per 5 additions, per 2, per 1), comma-separated."},
      {nullptr, "few,", nullptr, "KORVANTA_BENCH_SHUFFLE_MIX names no mix of shuffles and additions as \"\""},
      {nullptr, nullptr, "plainx", "KORVANTA_BENCH_READ names no read of the array as \"plainx\": give plain, "},
      {nullptr, nullptr, "streams3", "KORVANTA_BENCH_READ names no read of the array as \"streams3\""},
      {nullptr, nullptr, "plain+t0", "KORVANTA_BENCH_READ names no read of the array as \"plain+t0\""},
      {nullptr, nullptr, "plain+t0:", "KORVANTA_BENCH_READ names no read of the array as \"plain+t0:\""},
      {nullptr, nullptr, "plain+t0:100", "KORVANTA_BENCH_READ names no read of the array as \"plain+t0:100\""},
      {nullptr, nullptr, "plain+t0:0", "KORVANTA_BENCH_READ names no read of the array as \"plain+t0:0\""},
      {nullptr, nullptr, "plain+t0:2097152", "KORVANTA_BENCH_READ names no read of the array as \"plain+t0:2097152\""},
      {nullptr, nullptr, "plain+t0:-64", "KORVANTA_BENCH_READ names no read of the array as \"plain+t0:-64\""},
      {nullptr, nullptr, "plain+t3:64", "KORVANTA_BENCH_READ names no read of the array as \"plain+t3:64\""},
      {nullptr, nullptr, "tiles,,plain", "KORVANTA_BENCH_READ names no read of the array as \"\""},
      {nullptr, nullptr, "tiles,all", "KORVANTA_BENCH_READ names no read of the array as \"all\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem_start);
    const ProbeSettingsResult result = probe_settings(c.seconds, c.mix, c.reads);
    EXPECT_EQ(result.problem.rfind(c.problem_start, 0), 0u) << result.problem;
    EXPECT_EQ(result.problem.find('\n'), std::string::npos);
    EXPECT_TRUE(result.settings.reads.empty());
  }
}

}  // namespace
