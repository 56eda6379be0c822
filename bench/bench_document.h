// Everything one run of korvanta-bench found: the text output and the JSON
// document are both written from this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/attainable_model.h"
#include "bench/element_type.h"
#include "bench/machine_description.h"
#include "bench/team_limits.h"
#include "bench/working_set_sweep.h"

// A cell's figures in every sweep, in sweep order.
struct CellSamples {
  std::vector<double> seconds;  // the report's best pass
  std::vector<double> rate_ops_per_s;
  std::vector<double> bandwidth_bytes_per_s;
};

// One cell of the report (a row's iteration count, one element type) against
// the limits. Its figures are those of the median sweep: per figure the
// median over the sweeps.
struct CellResult {
  ElementType type;
  uint32_t compute_iters;
  double ops_per_byte;           // credited operations per byte, as the report has it
  double rate_ops_per_s;         // the report's rate
  double bandwidth_bytes_per_s;  // the report's bandwidth
  double measured_seconds;       // the best pass, from the report
  double roofline_efficiency;
  double attainable_seconds;     // on the whole team
  double attainable_efficiency;  // attainable_seconds / measured_seconds
  Bound bound;
  CellSamples samples;
  Spread rate_spread;        // over the sweeps' rates
  double rate_relative_iqr;  // over the sweeps' rates; 0 for one sweep
  // Per sweep, the harness's timed executions in its order: on the whole
  // team, then on half of it when threads > 1.
  std::vector<std::vector<double>> executions_seconds;
  // The median over the sweeps of the relative IQR of the whole team's
  // executions.
  double executions_relative_iqr;
  bool unstable;  // set by the disturbed-run checks
};

// A cell named by its efficiency.
struct CellMark {
  double value;
  ElementType type;
  uint32_t compute_iters;
};

struct Summary {
  CellMark lowest_roofline;
  CellMark median_roofline;
  CellMark lowest_attainable;
  CellMark median_attainable;
};

struct SweepTimes {
  double wall_seconds;                      // the median of the sweeps' wall times
  double attainable_ideal_seconds;          // executions_per_cell per cell on the whole team
  double harness_attainable_ideal_seconds;  // the harness's executions on their own teams
};

// How --size auto chose the working array.
struct SizeChoice {
  uint64_t array_bytes;
  std::string reason;  // AutoArraySize::reason
};

struct BenchDocument {
  std::string version;
  MachineDescription machine;
  uint64_t array_bytes;
  // Where memory starts on this machine, measured; none where the sweep
  // could not be run.
  std::optional<WorkingSetSweep> working_set_sweep;
  bool array_served_by_cache = false;  // by the sweep, else by the reported caches
  std::optional<SizeChoice> size_choice;
  std::vector<TeamLimits> teams;  // the whole team, then half of it when threads > 1
  double memory_roof_bytes_per_s;
  std::vector<CellResult> cells;  // the report's rows in order; float, double, int32 within a row
  Summary summary;
  SweepTimes sweep;
  int repeats = 1;                         // complete sweeps
  std::vector<double> sweep_wall_seconds;  // each sweep's, in order
  std::vector<std::string> warnings;
};
