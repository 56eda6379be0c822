// A clock for tests of the timing harness: it stands still until a test's
// workload moves it on by the time that execution is meant to take.
#pragma once

#include <chrono>
#include <cstdint>

struct ScriptedClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ScriptedClock, duration>;

  static time_point now() { return time_point(duration(ticks)); }
  static inline int64_t ticks = 0;
};
