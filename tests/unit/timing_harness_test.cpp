// The timing harness, driven by a workload that records every execution and
// a clock that the workload itself moves forward by scripted durations: the
// harness sees exactly the time that the workload "took".

#include <omp.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "src/timing_harness.h"
#include "tests/unit/exact_team_test.h"
#include "tests/unit/scripted_clock.h"

namespace {

// What the executions of one benchmark_omp call saw. Execution 0 is the
// untimed one.
struct Executions {
  int64_t default_ns = 5'000'000;
  std::map<size_t, int64_t> scripted_ns;  // execution number -> duration
  std::vector<int> team_sizes;
};

// Copied into the harness by value; refers to the record of its executions.
struct RecordingWorkload {
  Executions* executions;

  void operator()() const {
    int team = 0;
#pragma omp parallel
    {
#pragma omp single
      team = omp_get_num_threads();
    }
    const size_t number = executions->team_sizes.size();
    executions->team_sizes.push_back(team);
    const auto scripted = executions->scripted_ns.find(number);
    ScriptedClock::ticks +=
        scripted != executions->scripted_ns.end() ? scripted->second : executions->default_ns;
  }
};

double measure(Executions& executions, int max_threads) {
  return benchmark_omp<RecordingWorkload, ScriptedClock>(RecordingWorkload{&executions}, max_threads);
}

using TimingHarnessTest = ExactTeamTest;

TEST_F(TimingHarnessTest, ExecutionsAndTeamSizes) {
  for (const int max_threads : {1, 2, 3, 8}) {
    SCOPED_TRACE("max_threads " + std::to_string(max_threads));
    const int half = max_threads > 1 ? max_threads / 2 : max_threads;
    const size_t expected_executions = max_threads > 1 ? 29 : 20;

    // The untimed execution runs on whatever team size was set before.
    omp_set_num_threads(5);
    Executions first;
    measure(first, max_threads);
    ASSERT_EQ(expected_executions, first.team_sizes.size());
    EXPECT_EQ(5, first.team_sizes[0]);
    for (size_t i = 1; i < 20; ++i) EXPECT_EQ(max_threads, first.team_sizes[i]) << "execution " << i;
    for (size_t i = 20; i < first.team_sizes.size(); ++i) {
      EXPECT_EQ(half, first.team_sizes[i]) << "execution " << i;
    }
    // Not restored: the next call's untimed execution runs on the half team.
    EXPECT_EQ(half, omp_get_max_threads());
    Executions second;
    measure(second, max_threads);
    ASSERT_EQ(expected_executions, second.team_sizes.size());
    EXPECT_EQ(half, second.team_sizes[0]);
    EXPECT_EQ(max_threads, second.team_sizes[1]);
  }
}

TEST_F(TimingHarnessTest, ReturnsBestRecordedTimeTruncatedToMicroseconds) {
  struct Case {
    const char* what;
    int max_threads;
    int64_t default_ns;
    std::map<size_t, int64_t> scripted_ns;
    double expected_ms;
  };
  const Case cases[] = {
      {"all equal", 8, 4'000'999, {}, 4.0},
      {"the untimed execution is not recorded", 8, 5'000'000, {{0, 1}}, 5.0},
      {"best is the first timed execution", 8, 5'000'000, {{1, 2'000'000}}, 2.0},
      {"best is the last full-team execution", 8, 5'000'000, {{19, 3'000'000}}, 3.0},
      {"best is in the half-team series", 8, 5'000'000, {{20, 3'000'000}, {23, 2'500'000}}, 2.5},
      {"best is the very last execution", 3, 5'000'000, {{28, 1'234'567}}, 1.234},
      {"one thread: no half-team series", 1, 5'000'000, {{19, 4'000'000}, {20, 1'000'000}}, 4.0},
      {"part of a microsecond is dropped, not rounded", 2, 3'000'000, {{7, 2'345'678}}, 2.345},
      {"equal after truncation", 2, 3'000'000, {{4, 2'345'999}, {9, 2'345'001}}, 2.345},
      {"under a microsecond is 0", 8, 999, {}, 0.0},
      {"one execution under a microsecond", 8, 5'000'000, {{12, 999}}, 0.0},
  };
  for (const Case& c : cases) {
    Executions executions;
    executions.default_ns = c.default_ns;
    executions.scripted_ns = c.scripted_ns;
    EXPECT_EQ(c.expected_ms, measure(executions, c.max_threads)) << c.what;
  }
}

// An observer sees every execution and every kept time, and what it returns
// for a timed execution is what the harness keeps (as the cluster program
// keeps the slowest process's time).
struct CountingObserver : ExecutionObserver {
  int before = 0;
  std::vector<double> seen;
  std::vector<double> kept;
  double best = -1;
  int series = 0;
  void before_execution() override { ++before; }
  double timed_execution(double milliseconds) override {
    seen.push_back(milliseconds);
    return milliseconds + 1.0;
  }
  void series_done(const std::vector<double>& times, double series_best) override {
    kept = times;
    best = series_best;
    ++series;
  }
};

TEST_F(TimingHarnessTest, ObserverSeesEveryExecutionAndSetsTheKeptTime) {
  CountingObserver observer;
  set_execution_observer(&observer);
  Executions executions;
  executions.scripted_ns = {{0, 1'000'000}, {3, 2'000'000}, {25, 4'000'000}};
  const double best = measure(executions, 4);
  set_execution_observer(nullptr);

  EXPECT_EQ(29, observer.before);
  ASSERT_EQ(28u, observer.seen.size());
  EXPECT_EQ(5.0, observer.seen[0]);
  EXPECT_EQ(2.0, observer.seen[2]);
  EXPECT_EQ(4.0, observer.seen[24]);
  ASSERT_EQ(28u, observer.kept.size());
  for (size_t i = 0; i < 28; ++i) EXPECT_EQ(observer.seen[i] + 1.0, observer.kept[i]) << i;
  EXPECT_EQ(3.0, best);
  EXPECT_EQ(3.0, observer.best);
  EXPECT_EQ(1, observer.series);

  // Removed, it sees nothing more.
  Executions later;
  measure(later, 4);
  EXPECT_EQ(1, observer.series);
}

TEST(TruncatedMillisecondsTest, DropsThePartOfAMicrosecond) {
  struct Case {
    int64_t ns;
    double ms;
  };
  const Case cases[] = {
      {0, 0.0},          {999, 0.0},           {1000, 0.001},
      {1999, 0.001},     {2'345'678, 2.345},   {1'999'999, 1.999},
      {21'694'000, 21.694}, {123'456'789'012, 123456.789},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.ms, truncated_milliseconds(std::chrono::nanoseconds(c.ns))) << c.ns << " ns";
  }
}

}  // namespace
