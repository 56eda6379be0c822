// The sweeps of one run taken together: every cell at the median of the
// sweeps, with each sweep's figures and their spread.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/cell_evaluation.h"
#include "bench/sweep_report.h"

// One complete sweep as it ran.
struct SweepRecord {
  std::vector<ReportRow> rows;  // its report's result rows
  // Per cell in the report's order, the harness's timed executions in
  // seconds, in the harness's order.
  std::vector<std::vector<double>> executions_seconds;
  double wall_seconds;
};

// Per figure (time, rate, bandwidth) of every cell, the median over the
// sweeps: of an even count the mean of the middle two. Every sweep has the
// same rows, in the same order.
std::vector<ReportRow> median_rows(const std::vector<SweepRecord>& sweeps);

// The cells of the median rows against `teams` under the memory roof of all
// sweeps together, each with its samples, the spread of its rates and of its
// whole team's executions (the first `whole_team_executions` of each
// sweep's). At least one sweep; each holds one series of executions per
// cell.
SweepEvaluation evaluate_sweeps(const std::vector<SweepRecord>& sweeps, uint64_t data_bytes,
                                const std::vector<TeamLimits>& teams, int whole_team_executions);
