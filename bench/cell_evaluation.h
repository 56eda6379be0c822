// The report's cells held against the limits: efficiencies, bounds, the
// summary, the ideal sweep times and the warnings that cells give.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_document.h"
#include "bench/sweep_report.h"

// A cell's attainable efficiency above this means a limit was measured too
// low: the yardstick, not the cell, is wrong.
inline constexpr double attainable_tolerance = 1.03;

struct SweepEvaluation {
  double memory_roof_bytes_per_s;
  std::vector<CellResult> cells;
  Summary summary;
  double attainable_ideal_seconds;
  double harness_attainable_ideal_seconds;
  std::vector<std::string> warnings;
};

// The memory roof of the run: the best of the whole team's streaming read of
// the array and of every cell's bandwidth.
double memory_roof(const TeamLimits& whole_team, const std::vector<ReportRow>& rows);

// The cell whose walk read the array fastest (the earliest of equals);
// nullptr for no cells.
const CellResult* best_walk(const std::vector<CellResult>& cells);

// The limits a team is held to; the memory figure is passed in.
Ceilings team_ceilings(const TeamLimits& team, ElementType type, double memory_bytes_per_s);

// The key of the JSON document's figure that sets a `bound` of a cell of
// `type` on the whole team: "memory_roof_bytes_per_s", or
// "teams[0].compute.<type>.<figure>" (for "operations" whichever of the
// additions, multiplications and the even mix is the best).
std::string limit_name(Bound bound, const TeamLimits& team, ElementType type);

// `teams` as BenchDocument holds them: the whole team, then half of it when
// threads > 1. Cells come out in the report's order, without samples. The
// memory roof is that of `rows`, or the one given.
SweepEvaluation evaluate_sweep(const std::vector<ReportRow>& rows, uint64_t data_bytes,
                               const std::vector<TeamLimits>& teams);
SweepEvaluation evaluate_sweep(const std::vector<ReportRow>& rows, uint64_t data_bytes,
                               const std::vector<TeamLimits>& teams, double memory_roof_bytes_per_s);

// The lowest and the median (the upper one of an even count) of each
// efficiency.
Summary summarise(const std::vector<CellResult>& cells);

