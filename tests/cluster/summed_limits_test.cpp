// The whole's limits: the ranks' figures summed figure by figure.

#include <cmath>
#include <vector>

#include "cluster/summed_limits.h"
#include "gtest/gtest.h"

namespace {

TeamLimits team_of(int threads, double scale, std::vector<std::string> levels) {
  TeamLimits team{};
  team.threads = threads;
  for (int type = 0; type < 3; ++type) {
    const double base = scale * (type + 1);
    team.types[type] = {{base, base / 2, base / 4},
                        {2 * base, base, base / 2},
                        {3 * base, 1.5 * base, base},
                        {type == 2 ? std::nan("") : 4 * base, 2 * base, base}};
  }
  uint64_t working_set = 1000;
  for (const std::string& level : levels) {
    team.reads.push_back({level, working_set, working_set / 2, {scale * 10, scale * 9, scale * 8}});
    working_set *= 10;
  }
  return team;
}

TEST(SummedTeams, EveryFigureIsTheSumOfTheRanks) {
  const std::vector<std::vector<TeamLimits>> ranks = {
      {team_of(4, 1, {"L1", "L2", "memory"}), team_of(2, 0.5, {"L1", "L2", "memory"})},
      {team_of(4, 3, {"L1", "L2", "memory"}), team_of(2, 1.5, {"L1", "L2", "memory"})},
  };
  const std::vector<TeamLimits> summed = summed_teams(ranks, 777);
  ASSERT_EQ(summed.size(), 2u);
  EXPECT_EQ(summed[0].threads, 8);
  EXPECT_EQ(summed[1].threads, 4);
  // float add of the whole team: 1 + 3, its median 0.5 + 1.5, its worst 0.25 + 0.75.
  EXPECT_EQ(summed[0].types[0].add.best, 4);
  EXPECT_EQ(summed[0].types[0].add.median, 2);
  EXPECT_EQ(summed[0].types[0].add.worst, 1);
  EXPECT_EQ(summed[0].types[1].mix.best, 3 * 2 + 9 * 2);
  EXPECT_EQ(summed[1].types[2].multiply.best, 2 * 3 * 0.5 + 2 * 3 * 1.5);
  // A figure no rank has stays no figure.
  EXPECT_TRUE(std::isnan(summed[0].types[2].fma.best));
  EXPECT_EQ(summed[0].types[0].fma.best, 16);
  ASSERT_EQ(summed[0].reads.size(), 3u);
  EXPECT_EQ(summed[0].reads[1].level, "L2");
  EXPECT_EQ(summed[0].reads[1].rate.best, 40);
  EXPECT_EQ(summed[0].reads[1].working_set_bytes, 10000u);
  EXPECT_EQ(summed[0].reads[2].level, "memory");
  EXPECT_EQ(summed[0].reads[2].working_set_bytes, 777u);
  EXPECT_EQ(summed[1].reads[2].rate.worst, 0.5 * 8 + 1.5 * 8);
}

TEST(SummedTeams, OnlyLevelsThatEveryRankMeasured) {
  const std::vector<std::vector<TeamLimits>> ranks = {
      {team_of(1, 1, {"L1", "L2", "L3", "memory"})},
      {team_of(1, 1, {"L1", "L2", "memory"})},
  };
  const std::vector<TeamLimits> summed = summed_teams(ranks, 64);
  ASSERT_EQ(summed.size(), 1u);
  ASSERT_EQ(summed[0].reads.size(), 3u);
  EXPECT_EQ(summed[0].reads[0].level, "L1");
  EXPECT_EQ(summed[0].reads[1].level, "L2");
  EXPECT_EQ(summed[0].reads[2].level, "memory");
}

TEST(SummedTeams, OneRankIsItself) {
  const TeamLimits alone = team_of(2, 5, {"L1", "memory"});
  const std::vector<TeamLimits> summed = summed_teams({{alone}}, 99);
  ASSERT_EQ(summed.size(), 1u);
  EXPECT_EQ(summed[0].threads, 2);
  EXPECT_EQ(summed[0].types[1].multiply.median, alone.types[1].multiply.median);
  EXPECT_EQ(summed[0].reads[0].rate.best, alone.reads[0].rate.best);
  EXPECT_EQ(summed[0].reads[1].working_set_bytes, 99u);
}

}  // namespace
