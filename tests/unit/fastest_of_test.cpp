// The choice among implementations of one workload: driven by
// workloads that move a scripted clock by the durations a test gives them and
// record the team each execution ran on.

#include <omp.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "src/fastest_of.h"
#include "src/timing_harness.h"
#include "tests/unit/exact_team_test.h"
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

using FastestOfTest = ExactTeamTest;

constexpr int64_t ms = 1'000'000;  // in the scripted clock's nanoseconds

// Executions of each implementation in a trial of `judged` judged rounds.
constexpr size_t trial_executions(int judged) { return 1 + static_cast<size_t>(judged); }

TEST_F(FastestOfTest, KeepsTheQuickestByItsQuickestJudgedExecution) {
  struct Case {
    const char* what;
    std::vector<std::vector<int64_t>> durations_ns;  // per implementation: warm-up, then judged rounds
    size_t chosen;
  };
  // Executions of 4 ms and more: three judged rounds reach the least judged
  // time of each implementation.
  const Case cases[] = {
      {"first quicker", {{5 * ms, 4 * ms}, {5 * ms, 6 * ms}}, 0},
      {"second quicker", {{5 * ms, 6 * ms}, {5 * ms, 4 * ms}}, 1},
      {"a tie goes to the earlier", {{5 * ms, 5 * ms}, {5 * ms, 5 * ms}}, 0},
      // The warm-up round is not judged.
      {"first quick only while warming up", {{1 * ms, 6 * ms}, {9 * ms, 5 * ms}}, 1},
      // Judged by the quickest, not the mean: 9, 4, 9 against 5, 5, 5.
      {"first quick once", {{5 * ms, 9 * ms, 4 * ms, 9 * ms}, {5 * ms, 5 * ms}}, 0},
      {"the last of four", {{5 * ms}, {6 * ms}, {5 * ms, 5 * ms, 4 * ms, 5 * ms}, {5 * ms, 7 * ms / 2}}, 3},
      {"the third of four, tied with the fourth", {{5 * ms}, {6 * ms}, {5 * ms, 4 * ms}, {5 * ms, 4 * ms}}, 2},
  };
  for (const Case& c : cases) {
    std::vector<Script> scripts(c.durations_ns.size());
    for (size_t i = 0; i < scripts.size(); ++i) scripts[i].durations_ns = c.durations_ns[i];
    const auto check = [&](auto chooser) {
      chooser();
      chooser();
      EXPECT_TRUE(chooser.chosen()) << c.what;
      EXPECT_EQ(c.chosen, chooser.chosen_index()) << c.what;
      // The trial, then the chosen one on both calls.
      for (size_t i = 0; i < scripts.size(); ++i) {
        const size_t expected = trial_executions(fastest_of_least_rounds) + (i == c.chosen ? 2 : 0);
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

TEST_F(FastestOfTest, ShortExecutionsRunMoreRoundsUpToTheMost) {
  struct Case {
    const char* what;
    int64_t first_ns, second_ns;
    int judged_rounds;
  };
  const int64_t least = std::chrono::nanoseconds(fastest_of_least_judged_time).count();
  const Case cases[] = {
      {"long enough in the least rounds", least, least, fastest_of_least_rounds},
      // The slower has run its 10 ms after two rounds; the quicker, at
      // 2.5 ms, after four.
      {"until the quicker has run enough too", least / 4, least / 2, 4},
      {"never enough", 1'000, 1'000, fastest_of_most_rounds},
  };
  static_assert(fastest_of_least_judged_time == std::chrono::milliseconds(10), "the cases' rounds assume 10 ms");
  for (const Case& c : cases) {
    Script first{{c.first_ns}, {}}, second{{c.second_ns}, {}};
    Chooser chooser(1, ScriptedWorkload{&first}, ScriptedWorkload{&second});
    chooser();
    EXPECT_EQ(trial_executions(c.judged_rounds) + 1, first.teams.size()) << c.what;
    EXPECT_EQ(trial_executions(c.judged_rounds), second.teams.size()) << c.what;
  }
}

TEST_F(FastestOfTest, TrialRunsOnItsTeamAndRestoresTheCallers) {
  Script first{{5 * ms}, {}}, second{{4 * ms}, {}};
  Chooser chooser(3, ScriptedWorkload{&first}, ScriptedWorkload{&second});
  omp_set_num_threads(1);
  chooser();
  EXPECT_EQ(1, omp_get_max_threads());
  const size_t trial = trial_executions(fastest_of_least_rounds);
  EXPECT_EQ(std::vector<int>(trial, 3), first.teams);
  // The trial, then the chosen execution itself on the caller's team.
  std::vector<int> expected(trial, 3);
  expected.push_back(1);
  EXPECT_EQ(expected, second.teams);
}

TEST_F(FastestOfTest, HarnessTimesOnlyTheChosen) {
  // The trial runs inside the harness's untimed execution: its times never
  // reach the best, and every timed execution is the chosen one.
  const size_t trial = trial_executions(fastest_of_least_rounds);
  std::vector<int64_t> second_ns(trial, 5 * ms);
  second_ns[2] = 4 * ms;  // its quickest judged execution
  second_ns.push_back(7 * ms);  // every later one
  Script first{{6 * ms}, {}}, second{second_ns, {}};
  const double best = benchmark_omp<Chooser, ScriptedClock>(
      Chooser(2, ScriptedWorkload{&first}, ScriptedWorkload{&second}), 2);
  EXPECT_DOUBLE_EQ(7.0, best);
  EXPECT_EQ(trial, first.teams.size());
  EXPECT_EQ(trial + 1 + full_team_runs + half_team_runs, second.teams.size());
}

}  // namespace
