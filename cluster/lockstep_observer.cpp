#include "cluster/lockstep_observer.h"

void LockstepObserver::before_execution() { link_.barrier(); }

double LockstepObserver::timed_execution(double milliseconds) {
  const double own = milliseconds * own_time_factor_;
  own_times_.push_back(own);
  return link_.slowest(own);
}

void LockstepObserver::series_done(const std::vector<double>& /*times*/, double best) {
  // The same rule for this rank's own time as for the cell's: the earliest
  // minimum over the same executions.
  cells_.push_back({best, earliest_minimum(own_times_)});
  own_times_.clear();
}
