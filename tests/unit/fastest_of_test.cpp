// The choice among implementations of one workload: driven by
// workloads that move a scripted clock by the durations a test gives them and
// record the team each execution ran on.

#include <omp.h>

#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "src/fastest_of.h"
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

using Chooser = FastestOf<ScriptedClock, ScriptedWorkload, ScriptedWorkload>;

class FastestOfTest : public testing::Test {
 protected:
  void SetUp() override {
    omp_set_dynamic(0);
    saved_threads_ = omp_get_max_threads();
  }
  void TearDown() override { omp_set_num_threads(saved_threads_); }

 private:
  int saved_threads_ = 1;
};

TEST_F(FastestOfTest, KeepsTheQuickestByItsQuickestTrialExecution) {
  struct Case {
    const char* what;
    std::vector<std::vector<int64_t>> durations_ns;  // per implementation, per execution
    size_t chosen;
  };
  const Case cases[] = {
      {"first quicker", {{3, 3}, {5, 5}}, 0},
      {"second quicker", {{5, 5}, {3, 3}}, 1},
      {"a tie goes to the earlier", {{4, 4}, {4, 4}}, 0},
      // The first round warms the caches: judged by the quickest, not the
      // first execution or the sum.
      {"first slow only while cold", {{10, 3}, {4, 4}}, 0},
      {"second quick once", {{4, 4}, {6, 2}}, 1},
      {"the last of four", {{5, 5}, {6, 6}, {5, 4}, {4, 3}}, 3},
      {"the third of four, tied with the fourth", {{5, 5}, {6, 6}, {3, 4}, {4, 3}}, 2},
  };
  for (const Case& c : cases) {
    std::vector<Script> scripts(c.durations_ns.size());
    for (size_t i = 0; i < scripts.size(); ++i) scripts[i].durations_ns = c.durations_ns[i];
    const auto check = [&](auto chooser) {
      chooser();
      chooser();
      EXPECT_TRUE(chooser.chosen()) << c.what;
      EXPECT_EQ(c.chosen, chooser.chosen_index()) << c.what;
      // Each once per trial round, then the chosen one on both calls.
      for (size_t i = 0; i < scripts.size(); ++i) {
        const size_t expected = fastest_of_trial_rounds + (i == c.chosen ? 2 : 0);
        EXPECT_EQ(expected, scripts[i].teams.size()) << c.what << ", implementation " << i;
      }
    };
    const auto w = [&](size_t i) { return ScriptedWorkload{&scripts[i]}; };
    if (scripts.size() == 2) {
      check(FastestOf<ScriptedClock, ScriptedWorkload, ScriptedWorkload>(1, w(0), w(1)));
    } else {
      check(FastestOf<ScriptedClock, ScriptedWorkload, ScriptedWorkload, ScriptedWorkload, ScriptedWorkload>(
          1, w(0), w(1), w(2), w(3)));
    }
  }
}

TEST_F(FastestOfTest, TrialRunsOnItsTeamAndRestoresTheCallers) {
  Script first{{5}, {}}, second{{3}, {}};
  Chooser chooser(3, ScriptedWorkload{&first}, ScriptedWorkload{&second});
  omp_set_num_threads(1);
  chooser();
  EXPECT_EQ(1, omp_get_max_threads());
  EXPECT_EQ((std::vector<int>{3, 3}), first.teams);
  // The trial's two, then the chosen execution itself on the caller's team.
  EXPECT_EQ((std::vector<int>{3, 3, 1}), second.teams);
}

TEST_F(FastestOfTest, HarnessTimesOnlyTheChosen) {
  // The trial runs inside the harness's untimed execution: its times never
  // reach the best, and every timed execution is the chosen one.
  Script first{{6'000'000}, {}}, second{{1'000'000, 4'000'000}, {}};
  const double best = benchmark_omp<Chooser, ScriptedClock>(
      Chooser(2, ScriptedWorkload{&first}, ScriptedWorkload{&second}), 2);
  EXPECT_DOUBLE_EQ(4.0, best);
  EXPECT_EQ(size_t{fastest_of_trial_rounds}, first.teams.size());
  EXPECT_EQ(size_t{fastest_of_trial_rounds} + 1 + full_team_runs + half_team_runs, second.teams.size());
}

}  // namespace
