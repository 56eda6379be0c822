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

// The team sizes are set here and nowhere else, and not restored: the next
// call's untimed execution runs on the half team. Clock is a parameter so that
// tests can script the times.
template <class Workload, class Clock = std::chrono::steady_clock>
double benchmark_omp(Workload workload, int max_threads) {
  workload();

  std::vector<double> times;
  times.reserve(full_team_runs + half_team_runs);
  const auto timed_execution = [&] {
    const auto start = Clock::now();
    workload();
    const auto end = Clock::now();
    times.push_back(truncated_milliseconds(
        std::chrono::duration_cast<std::chrono::nanoseconds>(end - start)));
  };

  omp_set_num_threads(max_threads);
  for (int i = 0; i < full_team_runs; ++i) timed_execution();
  if (max_threads > 1) {
    omp_set_num_threads(max_threads / 2);
    for (int i = 0; i < half_team_runs; ++i) timed_execution();
  }
  return earliest_minimum(times);
}
