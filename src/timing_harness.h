// Times a workload: once untimed, 19 times on the full thread team and, when
// there is more than one thread, 9 times on half of it; returns the best.
#pragma once

#include <omp.h>

#include <chrono>
#include <cstdint>
#include <vector>

// Milliseconds with microsecond resolution: the part of a microsecond is
// dropped, never rounded.
inline double truncated_milliseconds(std::chrono::nanoseconds elapsed) {
  const int64_t microseconds = elapsed.count() / 1000;
  return static_cast<double>(microseconds) / 1000.0;
}

// Timed executions per call, first on the full team, then on half of it.
inline constexpr int full_team_runs = 19;
inline constexpr int half_team_runs = 9;

// The smallest time; among equal times the earliest wins.
inline double earliest_minimum(const std::vector<double>& times) {
  double best = times.front();
  for (const double time : times) {
    if (time < best) best = time;
  }
  return best;
}

// What korvanta-bench and korvanta-cluster see of the harness, beside the best
// time: every execution's time, and a step before each execution (a barrier
// across processes). korvanta-cpu installs none; with none installed the
// harness times exactly as it always has. Called on the main thread, outside
// the timed spans.
class ExecutionObserver {
 public:
  virtual ~ExecutionObserver() = default;
  // Right before every execution, the untimed one included.
  virtual void before_execution() {}
  // Each timed execution's time in ms, in order; returns the time the harness
  // keeps for it (e.g. the slowest of all processes' times).
  virtual double timed_execution(double milliseconds) { return milliseconds; }
  // After a call's last execution: the times it kept, in order (19 on the
  // whole team, then 9 on half of it), and the best of them.
  virtual void series_done(const std::vector<double>& /*times*/, double /*best*/) {}
};

namespace harness_detail {
inline ExecutionObserver* observer = nullptr;
}  // namespace harness_detail

// Installs the observer of every later harness call (nullptr: none). Not for
// use while a harness call runs.
inline void set_execution_observer(ExecutionObserver* observer) { harness_detail::observer = observer; }

// The team sizes are set here and nowhere else, and not restored: the next
// call's untimed execution runs on the half team. Clock is a parameter so that
// tests can script the times.
template <class Workload, class Clock = std::chrono::steady_clock>
double benchmark_omp(Workload workload, int max_threads) {
  ExecutionObserver* const observer = harness_detail::observer;
  if (observer != nullptr) observer->before_execution();
  workload();

  std::vector<double> times;
  times.reserve(full_team_runs + half_team_runs);
  const auto timed_execution = [&] {
    if (observer != nullptr) observer->before_execution();
    const auto start = Clock::now();
    workload();
    const auto end = Clock::now();
    const double time = truncated_milliseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start));
    times.push_back(observer != nullptr ? observer->timed_execution(time) : time);
  };

  omp_set_num_threads(max_threads);
  for (int i = 0; i < full_team_runs; ++i) timed_execution();
  if (max_threads > 1) {
    omp_set_num_threads(max_threads / 2);
    for (int i = 0; i < half_team_runs; ++i) timed_execution();
  }
  const double best = earliest_minimum(times);
  if (observer != nullptr) observer->series_done(times, best);
  return best;
}
