// The choice between two implementations of one workload: driven by
// workloads that move a scripted clock by the durations a test gives them and
// record the team each execution ran on.

#include <omp.h>

#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "src/faster_of_two.h"
#include "src/timing_harness.h"
#include "tests/unit/scripted_clock.h"

namespace {

// The executions of one implementation: durations in order (the last repeats).
struct Script {
  std::vector<int64_t> durations_ns;
  std::vector<int> teams;  // one per execution
};

struct ScriptedWorkload {
  Script* script;

  void operator()() const {
    const size_t number = script->teams.size();
    script->teams.push_back(omp_get_max_threads());
    const auto& durations = script->durations_ns;
    ScriptedClock::ticks += durations[number < durations.size() ? number : durations.size() - 1];
  }
};

using Chooser = FasterOfTwo<ScriptedWorkload, ScriptedWorkload, ScriptedClock>;

class FasterOfTwoTest : public testing::Test {
 protected:
  void SetUp() override {
    omp_set_dynamic(0);
    saved_threads_ = omp_get_max_threads();
  }
  void TearDown() override { omp_set_num_threads(saved_threads_); }

 private:
  int saved_threads_ = 1;
};

TEST_F(FasterOfTwoTest, KeepsTheQuickerByItsQuickestTrialExecution) {
  struct Case {
    const char* what;
    std::vector<int64_t> first_ns, second_ns;
    bool first_chosen;
  };
  const Case cases[] = {
      {"first quicker", {3, 3}, {5, 5}, true},
      {"second quicker", {5, 5}, {3, 3}, false},
      {"a tie goes to the first", {4, 4}, {4, 4}, true},
      // The first execution warms the caches: judged by the quickest, not
      // the first or the sum.
      {"first slow only while cold", {10, 3}, {4, 4}, true},
      {"second quick once", {4, 4}, {6, 2}, false},
  };
  for (const Case& c : cases) {
    Script first{c.first_ns, {}}, second{c.second_ns, {}};
    Chooser chooser(ScriptedWorkload{&first}, ScriptedWorkload{&second}, 1);
    chooser();
    chooser();
    EXPECT_TRUE(chooser.chosen()) << c.what;
    EXPECT_EQ(c.first_chosen, chooser.first_chosen()) << c.what;
    // Two trial executions each, then the chosen one on both calls.
    const size_t trial = faster_of_two_trial_rounds;
    EXPECT_EQ(trial + (c.first_chosen ? 2 : 0), first.teams.size()) << c.what;
    EXPECT_EQ(trial + (c.first_chosen ? 0 : 2), second.teams.size()) << c.what;
  }
}

TEST_F(FasterOfTwoTest, TrialRunsOnItsTeamAndRestoresTheCallers) {
  Script first{{5}, {}}, second{{3}, {}};
  Chooser chooser(ScriptedWorkload{&first}, ScriptedWorkload{&second}, 3);
  omp_set_num_threads(1);
  chooser();
  EXPECT_EQ(1, omp_get_max_threads());
  EXPECT_EQ((std::vector<int>{3, 3}), first.teams);
  // The trial's two, then the chosen execution itself on the caller's team.
  EXPECT_EQ((std::vector<int>{3, 3, 1}), second.teams);
}

TEST_F(FasterOfTwoTest, HarnessTimesOnlyTheChosen) {
  // The trial runs inside the harness's untimed execution: its times never
  // reach the best, and every timed execution is the chosen one.
  Script first{{6'000'000}, {}}, second{{1'000'000, 4'000'000}, {}};
  const double best = benchmark_omp<Chooser, ScriptedClock>(
      Chooser(ScriptedWorkload{&first}, ScriptedWorkload{&second}, 2), 2);
  EXPECT_DOUBLE_EQ(4.0, best);
  EXPECT_EQ(size_t{faster_of_two_trial_rounds}, first.teams.size());
  EXPECT_EQ(size_t{faster_of_two_trial_rounds} + 1 + full_team_runs + half_team_runs, second.teams.size());
}

}  // namespace
