// Lockstep executions: every rank starts each execution of a cell together
// with the others, and the time the harness keeps for an execution is the
// slowest rank's. The cell's time is then the best such execution, by the
// harness's own rule; each rank also keeps its own times, for its own rate.
#pragma once

#include <vector>

#include "src/timing_harness.h"

// What the observer needs of the other ranks; korvanta-cluster's is MPI,
// tests script their own.
class LockstepLink {
 public:
  virtual ~LockstepLink() = default;
  // Returns once every rank has called it.
  virtual void barrier() = 0;
  // The largest of every rank's `milliseconds` for the same execution.
  virtual double slowest(double milliseconds) = 0;
};

// One harness call (one cell) as this rank saw it.
struct CellTimes {
  double lockstep_ms;  // the best of the executions' slowest-rank times: the cell's time
  double own_ms;       // the best of this rank's own times in the same executions
};

class LockstepObserver : public ExecutionObserver {
 public:
  // own_time_factor multiplies this rank's own times before anything sees
  // them: 1, except where a test slows a rank on purpose.
  explicit LockstepObserver(LockstepLink& link, double own_time_factor = 1.0)
      : link_(link), own_time_factor_(own_time_factor) {}

  void before_execution() override;
  double timed_execution(double milliseconds) override;
  void series_done(const std::vector<double>& times, double best) override;

  // Every harness call so far, in order.
  const std::vector<CellTimes>& cells() const { return cells_; }

 private:
  LockstepLink& link_;
  double own_time_factor_;
  std::vector<double> own_times_;  // of the harness call under way
  std::vector<CellTimes> cells_;
};
