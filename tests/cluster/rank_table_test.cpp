// The ranks held against each other: rates from own times, the slowest,
// median and fastest rank of each cell, the ranks below the threshold and
// the text that names them.

#include <cmath>
#include <string>
#include <vector>

#include "cluster/rank_table.h"
#include "gtest/gtest.h"

namespace {

constexpr uint64_t unit_bytes = 8 * 1024 * 1024;

TEST(CellsOfRows, ThreeTypesPerRowInReportOrder) {
  const std::vector<CellName> cells = cells_of_rows({0, 512});
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells[0].compute_iters, 0u);
  EXPECT_EQ(cells[0].type, ElementType::float32);
  EXPECT_EQ(cells[1].type, ElementType::float64);
  EXPECT_EQ(cells[2].type, ElementType::int32);
  EXPECT_EQ(cells[3].compute_iters, 512u);
  EXPECT_EQ(cells[5].type, ElementType::int32);
}

TEST(OwnRate, OperationsOfTheRanksOwnViewOverItsOwnTime) {
  // A float view of 8MB: 2^21 elements, (2 x 4 + 1) x n - 1 operations.
  const double float_ops = 9.0 * (1 << 21) - 1;
  EXPECT_DOUBLE_EQ(own_rate(unit_bytes, {4, ElementType::float32}, 2.0), float_ops / 2e-3);
  EXPECT_DOUBLE_EQ(own_rate(unit_bytes, {4, ElementType::int32}, 2.0), float_ops / 2e-3);
  const double double_ops = 9.0 * (1 << 20) - 1;
  EXPECT_DOUBLE_EQ(own_rate(unit_bytes, {4, ElementType::float64}, 0.5), double_ops / 0.5e-3);
  // A rank with twice the array and twice the time has the same rate, near enough.
  EXPECT_NEAR(own_rate(2 * unit_bytes, {4, ElementType::float32}, 4.0) / float_ops * 2e-3, 1.0, 1e-6);
}

std::vector<RankRates> ranks_with(const std::vector<std::vector<double>>& rates) {
  std::vector<RankRates> ranks;
  for (size_t r = 0; r < rates.size(); ++r) {
    ranks.push_back({static_cast<int>(r), r < 2 ? "a" : "b", rates[r]});
  }
  return ranks;
}

TEST(CellsAcrossRanks, SlowestMedianFastestAndTheirRanks) {
  const std::vector<CellName> cells = {{0, ElementType::float32}, {0, ElementType::float64}};
  struct Case {
    const char* what;
    std::vector<std::vector<double>> rates;  // [rank][cell]
    double slowest, median, fastest;         // of cell 0
    int slowest_rank, fastest_rank;
  };
  const std::vector<Case> cases = {
      {"one rank", {{7, 1}}, 7, 7, 7, 0, 0},
      {"odd count", {{5, 1}, {9, 1}, {2, 1}}, 2, 5, 9, 2, 1},
      {"even count: mean of the middle two", {{4, 1}, {1, 1}, {10, 1}, {6, 1}}, 1, 5, 10, 1, 2},
      {"equals: the lowest-numbered rank", {{3, 1}, {3, 1}, {3, 1}}, 3, 3, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CellAcrossRanks> across = cells_across_ranks(cells, ranks_with(c.rates));
    ASSERT_EQ(across.size(), 2u);
    EXPECT_EQ(across[0].slowest, c.slowest);
    EXPECT_EQ(across[0].median, c.median);
    EXPECT_EQ(across[0].fastest, c.fastest);
    EXPECT_EQ(across[0].slowest_rank, c.slowest_rank);
    EXPECT_EQ(across[0].fastest_rank, c.fastest_rank);
    EXPECT_EQ(across[1].median, 1);
  }
}

TEST(SlowRanks, BelowTheThresholdOfTheMedianOnly) {
  const std::vector<CellName> cells = cells_of_rows({0, 8});
  // Cell 0: median 100, rank 3 at exactly 0.9 of it is not slow; cell 4:
  // rank 3 just below; cell 5: rank 0 far below.
  const std::vector<std::vector<double>> rates = {
      {100, 100, 100, 100, 100, 10},
      {100, 100, 100, 100, 100, 100},
      {110, 100, 100, 100, 100, 100},
      {90, 100, 100, 100, 89.99, 100},
      {100, 100, 100, 100, 100, 100},
  };
  const std::vector<RankRates> ranks = ranks_with(rates);
  const std::vector<CellAcrossRanks> across = cells_across_ranks(cells, ranks);
  const std::vector<SlowRank> slow = slow_ranks(across, ranks, 0.9);
  ASSERT_EQ(slow.size(), 2u);
  EXPECT_EQ(slow[0].rank, 0);
  EXPECT_EQ(slow[0].host, "a");
  ASSERT_EQ(slow[0].cells.size(), 1u);
  EXPECT_EQ(slow[0].cells[0].compute_iters, 8u);
  EXPECT_EQ(slow[0].cells[0].type, ElementType::int32);
  EXPECT_EQ(slow[1].rank, 3);
  EXPECT_EQ(slow[1].host, "b");
  EXPECT_EQ(cells_text(slow[1].cells), "double at 8");
  // A threshold of 1 names every rank below the median.
  EXPECT_EQ(slow_ranks(across, ranks, 1.0).size(), 2u);
  EXPECT_TRUE(slow_ranks(across, ranks, 0.05).empty());
}

TEST(SlowRanks, TwoRanksOneSlowedByAFactor) {
  // With two ranks the median is their mean: a rank at a quarter of the
  // other's rate is at 0.4 of the median, the other at 1.6.
  const std::vector<CellName> cells = cells_of_rows({0, 1, 2});
  const std::vector<RankRates> ranks = ranks_with({std::vector<double>(9, 400), std::vector<double>(9, 100)});
  const std::vector<SlowRank> slow = slow_ranks(cells_across_ranks(cells, ranks), ranks, 0.9);
  ASSERT_EQ(slow.size(), 1u);
  EXPECT_EQ(slow[0].rank, 1);
  EXPECT_EQ(slow[0].cells.size(), 9u);
}

TEST(CellsText, GroupedByTypeInReportOrder) {
  EXPECT_EQ(cells_text({{0, ElementType::int32}, {1, ElementType::float32}, {2, ElementType::int32},
                        {512, ElementType::float32}}),
            "float at 1, 512; int32 at 0, 2");
  EXPECT_EQ(cells_text({}), "");
}

TEST(RanksText, NodesTableAndSlowRanks) {
  const std::vector<RankPlacement> placements = {{0, "a", 2, 2, 4}, {1, "a", 2, 2, 4}, {2, "b", 2, 2, 4}};
  const std::vector<CellName> cells = cells_of_rows({16});
  const std::vector<RankRates> ranks = ranks_with({{2e11, 1e11, 3e11}, {2e11, 1e11, 3e11}, {1e11, 1e11, 3e11}});
  const std::vector<CellAcrossRanks> across = cells_across_ranks(cells, ranks);
  const std::string text = ranks_text(placements, across, slow_ranks(across, ranks, 0.9), 0.9);
  EXPECT_NE(text.find("Ranks: 3 ranks on 2 nodes, 2 threads each, 6 threads in all\n  a: ranks 0, 1\n  b: rank 2\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("           16,  float,   100.00,     2,   200.00,   200.00,     0, GFLOPS\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("           16,  int32,   300.00,     0,   300.00,   300.00,     0,  GIOPS\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Ranks below 0.9 of the median rate:\n  node b, rank 2: 1 of 3 cells: float at 16\n"),
            std::string::npos)
      << text;

  const std::vector<RankRates> even = ranks_with({{1e11, 1e11, 1e11}});
  const std::vector<CellAcrossRanks> one = cells_across_ranks(cells, even);
  const std::string alone = ranks_text({{0, "solo", 1, 1, 1}}, one, slow_ranks(one, even, 0.9), 0.9);
  EXPECT_NE(alone.find("Ranks: 1 rank on 1 node, 1 thread each, 1 thread in all\n  solo: rank 0\n"), std::string::npos)
      << alone;
  EXPECT_NE(alone.find("Ranks below 0.9 of the median rate: none\n"), std::string::npos) << alone;
}

TEST(PlacementWarnings, ThreadsThatShareCpus) {
  EXPECT_TRUE(placement_warnings({{0, "a", 2, 2, 4}, {1, "a", 2, 2, 4}, {2, "b", 4, 0, 4}}).empty());
  const std::vector<std::string> bound = placement_warnings({{0, "a", 1, 1, 2}, {1, "a", 4, 1, 2}});
  ASSERT_EQ(bound.size(), 2u);
  EXPECT_EQ(bound[0],
            "Rank 1 on a runs 4 threads on 1 CPU of its affinity mask: its threads share CPUs (the launcher bound "
            "it to fewer CPUs than it has threads).");
  EXPECT_EQ(bound[1], "Node a runs 5 threads of 2 ranks on 2 logical CPUs: its threads share CPUs.");
}

}  // namespace
