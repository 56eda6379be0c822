// Timing of a probe on a team of threads: by the wall clock, as the harness
// times a cell, and by each thread's own CPU time.
#pragma once

#include <omp.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/limit_probes.h"

namespace korvanta_bench {

// The CPU time of the calling thread: it stops while another process has
// the thread's CPU, unlike the wall clock.
inline double thread_cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// How long `body` took on a team of threads started together.
struct TeamTimes {
  double wall_seconds;             // from the start to the last thread's end
  double inverse_cpu_seconds_sum;  // sum over the threads of 1 / own CPU time
  double longest_cpu_seconds;
};

// Runs `setup` on every thread of a team of `threads`, untimed, then `body`,
// timed by the wall clock and by each thread's own CPU time.
template <class Setup, class Body>
TeamTimes timed_on_team(int threads, const Setup& setup, const Body& body) {
  std::chrono::steady_clock::time_point start, stop;
  std::vector<double> cpu_seconds(static_cast<size_t>(threads), 0.0);
#pragma omp parallel num_threads(threads)
  {
    setup();
#pragma omp barrier
#pragma omp master
    start = std::chrono::steady_clock::now();
#pragma omp barrier
    const double cpu_start = thread_cpu_seconds();
    body();
    cpu_seconds[static_cast<size_t>(omp_get_thread_num())] = thread_cpu_seconds() - cpu_start;
#pragma omp barrier
#pragma omp master
    stop = std::chrono::steady_clock::now();
  }
  TeamTimes times{std::chrono::duration<double>(stop - start).count(), 0.0, 0.0};
  for (const double seconds : cpu_seconds) {
    times.inverse_cpu_seconds_sum += 1.0 / seconds;
    times.longest_cpu_seconds = std::max(times.longest_cpu_seconds, seconds);
  }
  return times;
}

// A compute probe's rates from its team times: `operations` per thread.
inline ComputeProbeResult team_rates(const TeamTimes& times, double operations, int threads) {
  return {operations * threads / times.wall_seconds, operations * times.inverse_cpu_seconds_sum,
          times.longest_cpu_seconds};
}

}  // namespace korvanta_bench
