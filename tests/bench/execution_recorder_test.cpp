// The recorder sees every timed execution of the harness, in seconds, and
// leaves the harness's own times alone.
#include "bench/execution_recorder.h"

#include <chrono>

#include "gtest/gtest.h"
#include "tests/unit/scripted_clock.h"

namespace {

// Each execution takes the next of these milliseconds, round and round.
struct ScriptedWorkload {
  std::vector<double> milliseconds;
  size_t* next;
  void operator()() const {
    ScriptedClock::ticks += static_cast<int64_t>(milliseconds[*next % milliseconds.size()] * 1e6);
    ++*next;
  }
};

TEST(ExecutionRecorder, OneSeriesPerCallInSecondsAndTheBestUnchanged) {
  size_t next = 0;
  const ScriptedWorkload workload{{4.0, 2.5, 3.125, 7.0}, &next};
  std::vector<std::vector<double>> series;
  double best_first = 0, best_second = 0;
  {
    const ScopedExecutionRecorder recorder;
    best_first = benchmark_omp<ScriptedWorkload, ScriptedClock>(workload, 2);
    best_second = benchmark_omp<ScriptedWorkload, ScriptedClock>(workload, 1);
    series = recorder.series();
  }
  EXPECT_EQ(best_first, 2.5);
  EXPECT_EQ(best_second, 2.5);
  ASSERT_EQ(series.size(), 2u);
  ASSERT_EQ(series[0].size(), 28u);  // 19 on the whole team, 9 on half of it
  ASSERT_EQ(series[1].size(), 19u);  // one thread: no half team
  // The untimed execution took the script's first time.
  EXPECT_EQ(series[0][0], 0.0025);
  EXPECT_EQ(series[0][1], 0.003125);
  EXPECT_EQ(series[0][2], 0.007);
  EXPECT_EQ(series[0][3], 0.004);
  // Gone with its scope: later calls are not seen.
  benchmark_omp<ScriptedWorkload, ScriptedClock>(workload, 1);
  EXPECT_EQ(harness_detail::observer, nullptr);
}

}  // namespace
