#include "bench/repeated_sweeps.h"

#include <algorithm>
#include <cmath>

std::vector<ReportRow> median_rows(const std::vector<SweepRecord>& sweeps) {
  std::vector<ReportRow> rows = sweeps.front().rows;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (int t = 0; t < 3; ++t) {
      const auto median = [&](double ReportFigures::*figure) {
        std::vector<double> values;
        for (const SweepRecord& sweep : sweeps) values.push_back(sweep.rows[r].types[t].*figure);
        return spread_of(values).median;
      };
      ReportFigures& figures = rows[r].types[t];
      figures.milliseconds = median(&ReportFigures::milliseconds);
      figures.giga_ops_per_s = median(&ReportFigures::giga_ops_per_s);
      figures.giga_bytes_per_s = median(&ReportFigures::giga_bytes_per_s);
    }
  }
  return rows;
}

SweepEvaluation evaluate_sweeps(const std::vector<SweepRecord>& sweeps, uint64_t data_bytes,
                                const std::vector<TeamLimits>& teams, int whole_team_executions) {
  // The roof holds every sweep's cells, so that any one sweep's report
  // stays below it.
  double roof = 0;
  for (const SweepRecord& sweep : sweeps) roof = std::fmax(roof, memory_roof(teams.front(), sweep.rows));
  SweepEvaluation evaluation = evaluate_sweep(median_rows(sweeps), data_bytes, teams, roof);

  for (size_t i = 0; i < evaluation.cells.size(); ++i) {
    CellResult& cell = evaluation.cells[i];
    std::vector<double> execution_spreads;
    for (const SweepRecord& sweep : sweeps) {
      const ReportFigures& figures = sweep.rows[i / 3].types[i % 3];
      cell.samples.seconds.push_back(seconds_from_milliseconds(figures.milliseconds));
      cell.samples.rate_ops_per_s.push_back(from_giga(figures.giga_ops_per_s));
      cell.samples.bandwidth_bytes_per_s.push_back(from_giga(figures.giga_bytes_per_s));
      const std::vector<double>& executions = sweep.executions_seconds[i];
      cell.executions_seconds.push_back(executions);
      const size_t whole_team = std::min(executions.size(), static_cast<size_t>(whole_team_executions));
      execution_spreads.push_back(relative_iqr({executions.begin(), executions.begin() + whole_team}));
    }
    cell.rate_spread = spread_of(cell.samples.rate_ops_per_s);
    cell.rate_relative_iqr = relative_iqr(cell.samples.rate_ops_per_s);
    cell.executions_relative_iqr = spread_of(execution_spreads).median;
  }
  return evaluation;
}
