// Keeps the time of every timed execution of the harness while it is in
// scope, one series per harness call (per cell of the sweep), in seconds. It
// only looks: the harness keeps its own times and best as without it.
#pragma once

#include <vector>

#include "bench/sweep_report.h"
#include "src/timing_harness.h"

class ScopedExecutionRecorder : public ExecutionObserver {
 public:
  ScopedExecutionRecorder() { set_execution_observer(this); }
  ~ScopedExecutionRecorder() override { set_execution_observer(nullptr); }
  ScopedExecutionRecorder(const ScopedExecutionRecorder&) = delete;
  ScopedExecutionRecorder& operator=(const ScopedExecutionRecorder&) = delete;

  void series_done(const std::vector<double>& milliseconds, double /*best*/) override {
    std::vector<double>& seconds = series_.emplace_back();
    seconds.reserve(milliseconds.size());
    for (const double time : milliseconds) seconds.push_back(seconds_from_milliseconds(time));
  }

  const std::vector<std::vector<double>>& series() const { return series_; }

 private:
  std::vector<std::vector<double>> series_;
};
