// korvanta-cluster's command line, case by case.

#include <string>
#include <vector>

#include "cluster/cluster_command_line.h"
#include "gtest/gtest.h"

namespace {

ClusterArguments parse(std::vector<const char*> words) {
  words.insert(words.begin(), "korvanta-cluster");
  return parse_cluster_arguments(static_cast<int>(words.size()), words.data());
}

TEST(ClusterCommandLine, AcceptedLines) {
  const ClusterArguments none = parse({});
  EXPECT_FALSE(none.show_usage);
  EXPECT_FALSE(none.array_size);
  EXPECT_EQ(none.size_argument, nullptr);
  EXPECT_EQ(none.slow_threshold, default_slow_threshold);

  const ClusterArguments all = parse({"--json", "a.json", "3", "--slow-threshold", "0.75", "--report", "r.txt"});
  EXPECT_FALSE(all.show_usage);
  EXPECT_EQ(all.json_path, "a.json");
  EXPECT_EQ(all.report_path, "r.txt");
  EXPECT_EQ(all.array_size, 3u);
  EXPECT_STREQ(all.size_argument, "3");
  EXPECT_EQ(all.slow_threshold, 0.75);

  EXPECT_EQ(parse({"--slow-threshold", "1"}).slow_threshold, 1.0);
  // korvanta-cpu's size rule: strtoul, low 32 bits.
  EXPECT_EQ(parse({"4294967297"}).array_size, 1u);
}

TEST(ClusterCommandLine, LinesThatAskForTheUsageText) {
  const std::vector<std::vector<const char*>> lines = {
      {"-h"},
      {"2", "--help"},
      {"0"},
      {"x"},
      {"1", "2"},
      {"--json"},
      {"--json", "a", "--json", "b"},
      {"--report"},
      {"--slow-threshold"},
      {"--slow-threshold", "0"},
      {"--slow-threshold", "1.5"},
      {"--slow-threshold", "-0.5"},
      {"--slow-threshold", "0.9x"},
      {"--slow-threshold", ""},
      {"--slow-threshold", "nan"},
      {"--slow-threshold", "0.8", "--slow-threshold", "0.9"},
  };
  for (const auto& line : lines) {
    std::string text;
    for (const char* word : line) text += std::string(word) + " ";
    EXPECT_TRUE(parse(line).show_usage) << text;
  }
}

TEST(ClusterCommandLine, UsageNamesEveryOption) {
  const std::string usage = cluster_usage_text();
  for (const char* option : {"--json FILE", "--report FILE", "--slow-threshold X", "default 0.9", "-h or --help"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
}

}  // namespace
