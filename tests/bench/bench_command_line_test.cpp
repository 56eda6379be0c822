// korvanta-bench's command line.
#include "bench/bench_command_line.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "gtest/gtest.h"

namespace {

BenchArguments parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "korvanta-bench");
  return parse_bench_arguments(static_cast<int>(arguments.size()), arguments.data());
}

TEST(BenchArguments, SizesAndOutputFiles) {
  const struct {
    std::vector<const char*> arguments;
    std::optional<uint32_t> size;
    std::optional<std::string> json;
    std::optional<std::string> report = std::nullopt;
  } cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{"8"}, 8u, std::nullopt},
      {{"--json", "out.json"}, std::nullopt, "out.json"},
      {{"--json", "out.json", "16"}, 16u, "out.json"},
      {{"16", "--json", "out.json"}, 16u, "out.json"},
      {{"--json", "16"}, std::nullopt, "16"},  // the word after --json is always the file
      {{"--report", "run.txt", "32", "--json", "out.json"}, 32u, "out.json", "run.txt"},
      {{"--report", "--json"}, std::nullopt, std::nullopt, "--json"},
      // korvanta-cpu's reading of a size: strtoul, low 32 bits
      {{" 12abc"}, 12u, std::nullopt},
      {{"4294967297"}, 1u, std::nullopt},
      {{"-1"}, 4294967295u, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments[0]);
    const BenchArguments parsed = parse(c.arguments);
    EXPECT_FALSE(parsed.show_usage);
    EXPECT_EQ(parsed.array_size, c.size);
    EXPECT_EQ(parsed.json_path, c.json);
    EXPECT_EQ(parsed.report_path, c.report);
    if (c.size) {
      ASSERT_NE(parsed.size_argument, nullptr);
      EXPECT_EQ(static_cast<uint32_t>(std::strtoul(parsed.size_argument, nullptr, 10)), *c.size);
    } else {
      EXPECT_EQ(parsed.size_argument, nullptr);
    }
  }
}

TEST(BenchArguments, UsageText) {
  const std::vector<std::vector<const char*>> cases = {
      {"-h"}, {"--help"}, {"8", "-h"}, {"--json", "x", "--help"},
      {"8", "16"},                                  // a second size
      {"--json"}, {"8", "--json"},                  // --json without its file
      {"--json", "a", "--json", "b"},               // a second file
      {"--report"}, {"--report", "a", "--report", "b"},
      {"--repeat"}, {"8", "--repeat"}, {"--repeat", "2", "--repeat", "2"},  // without its count, or twice
      {"--repeat", "0", "-h"},                                              // help before a refusal
      {"0"}, {"abc"}, {""}, {"4294967296"},         // sizes that read as 0
      {"-H"}, {"--JSON", "x"},
      {"--size"}, {"--size", "8", "16"}, {"8", "--size", "16"},  // --size without its word, or a second size
      {"--size", "auto", "8"}, {"--size", "auto", "--size", "auto"}, {"--size", "0"},
      {"auto"},                                                  // auto only after --size
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0]);
    EXPECT_TRUE(parse(arguments).show_usage);
  }
}

TEST(BenchArguments, SizeOption) {
  // --size N reads N as the size argument does; --size auto leaves it to the sweep.
  const BenchArguments eight = parse({"--size", "8", "--repeat", "2"});
  EXPECT_FALSE(eight.show_usage);
  EXPECT_EQ(eight.array_size, 8u);
  EXPECT_STREQ(eight.size_argument, "8");
  EXPECT_FALSE(eight.auto_size);
  const BenchArguments chosen = parse({"--json", "x", "--size", "auto"});
  EXPECT_FALSE(chosen.show_usage);
  EXPECT_TRUE(chosen.auto_size);
  EXPECT_FALSE(chosen.array_size);
  EXPECT_FALSE(parse({"8"}).auto_size);
}

TEST(BenchArguments, RepeatCounts) {
  const struct {
    std::vector<const char*> arguments;
    int repeats;
    std::optional<uint32_t> size = std::nullopt;
  } cases[] = {
      {{}, 1},
      {{"--repeat", "3"}, 3},
      {{"--repeat", "1"}, 1},
      {{"8", "--repeat", "03"}, 3, 8u},
      {{"--repeat", "2", "16"}, 2, 16u},
      {{"--repeat", "2147483647"}, INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.back());
    const BenchArguments parsed = parse(c.arguments);
    EXPECT_FALSE(parsed.show_usage);
    EXPECT_EQ(parsed.refusal, "");
    EXPECT_EQ(parsed.repeats, c.repeats);
    EXPECT_EQ(parsed.array_size, c.size);
  }
}

TEST(BenchArguments, RepeatCountsThatAreRefused) {
  // Decimal digits only, from 1 to INT_MAX; the word after --repeat is always its count.
  for (const char* count : {"0", "00", "-2", "+2", " 2", "2x", "1.5", "", "2147483648", "99999999999999999999",
                            "--json"}) {
    SCOPED_TRACE(count);
    const BenchArguments parsed = parse({"--repeat", count, "8"});
    EXPECT_FALSE(parsed.show_usage);
    EXPECT_EQ(parsed.refusal,
              std::string("--repeat takes a number of sweeps from 1 to 2147483647, not \"") + count + "\"");
    EXPECT_EQ(parsed.array_size, 8u);  // the size after it is still read as the size
  }
}

}  // namespace
