// Sweeps taken together: the median sweep, each cell's samples and spreads.
#include "bench/repeated_sweeps.h"

#include "gtest/gtest.h"
#include "src/report.h"
#include "tests/bench/sample_document.h"

namespace {

constexpr uint64_t bytes = 64ull << 20;

// A sweep of one row at 0 iterations with these times, executions as given.
SweepRecord one_row_sweep(RowTimes times, std::vector<std::vector<double>> executions = {{}, {}, {}}) {
  return {{report_row(0, bytes, times)}, std::move(executions), 1.0};
}

TEST(MedianRows, EveryFigureItsOwnMedian) {
  // Float in 1, 3 and 2 ms: the median is the 2 ms sweep.
  const std::vector<ReportRow> odd =
      median_rows({one_row_sweep({1.0, 5.0, 5.0}), one_row_sweep({3.0, 5.0, 5.0}), one_row_sweep({2.0, 5.0, 5.0})});
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0].types[0].milliseconds, 2.0);
  EXPECT_EQ(odd[0].types[0].giga_bytes_per_s, 33.55);  // 64 MiB in 2 ms
  // Of two, the mean of each figure: 67.11 and 16.78 GB/s give 41.945,
  // which stays whole in SI units.
  const std::vector<ReportRow> even = median_rows({one_row_sweep({1.0, 5.0, 5.0}), one_row_sweep({4.0, 5.0, 5.0})});
  EXPECT_DOUBLE_EQ(even[0].types[0].milliseconds, 2.5);
  EXPECT_DOUBLE_EQ(even[0].types[0].giga_bytes_per_s, 41.945);
  EXPECT_EQ(from_giga(even[0].types[0].giga_bytes_per_s), 41.945e9);
  EXPECT_EQ(even[0].types[1].milliseconds, 5.0);
}

TEST(EvaluateSweeps, OneSweepIsEvaluatedAsBefore) {
  const std::vector<TeamLimits> teams = {sample_team(2, 2.0), sample_team(1, 1.0)};
  const SweepRecord sweep = sample_sweep_record(0);
  const SweepEvaluation single = evaluate_sweep(sweep.rows, sample_array_bytes, teams);
  const SweepEvaluation repeated = evaluate_sweeps({sweep}, sample_array_bytes, teams, full_team_runs);
  EXPECT_EQ(repeated.memory_roof_bytes_per_s, single.memory_roof_bytes_per_s);
  EXPECT_EQ(repeated.attainable_ideal_seconds, single.attainable_ideal_seconds);
  ASSERT_EQ(repeated.cells.size(), single.cells.size());
  for (size_t i = 0; i < single.cells.size(); ++i) {
    SCOPED_TRACE(i);
    const CellResult& a = single.cells[i];
    const CellResult& b = repeated.cells[i];
    EXPECT_EQ(b.rate_ops_per_s, a.rate_ops_per_s);
    EXPECT_EQ(b.bandwidth_bytes_per_s, a.bandwidth_bytes_per_s);
    EXPECT_EQ(b.roofline_efficiency, a.roofline_efficiency);
    EXPECT_EQ(b.attainable_efficiency, a.attainable_efficiency);
    EXPECT_EQ(b.samples.rate_ops_per_s, std::vector<double>{a.rate_ops_per_s});
    EXPECT_EQ(b.rate_relative_iqr, 0);
    EXPECT_EQ(b.executions_seconds, std::vector<std::vector<double>>{sweep.executions_seconds[i]});
  }
  EXPECT_EQ(single.summary.median_attainable.value, repeated.summary.median_attainable.value);
}

TEST(EvaluateSweeps, SamplesInSweepOrderAndTheRoofOfEverySweep) {
  const std::vector<TeamLimits> teams = {sample_team(2, 2.0), sample_team(1, 1.0)};  // memory read: 60 GB/s
  // Float at 0 iterations in 2, 1 and 4 ms: the 1 ms sweep (67.11 GB/s) is
  // not the median, yet sets the roof.
  const std::vector<SweepRecord> sweeps = {one_row_sweep({2.0, 8.0, 8.0}), one_row_sweep({1.0, 8.0, 8.0}),
                                           one_row_sweep({4.0, 8.0, 8.0})};
  const SweepEvaluation evaluation = evaluate_sweeps(sweeps, bytes, teams, full_team_runs);
  EXPECT_DOUBLE_EQ(evaluation.memory_roof_bytes_per_s, 67.11e9);
  const CellResult& cell = evaluation.cells[0];
  EXPECT_EQ(cell.samples.seconds, (std::vector<double>{0.002, 0.001, 0.004}));
  EXPECT_EQ(cell.samples.bandwidth_bytes_per_s, (std::vector<double>{33.55e9, 67.11e9, 16.78e9}));
  EXPECT_EQ(cell.bandwidth_bytes_per_s, 33.55e9);  // the median sweep's
  EXPECT_EQ(cell.rate_spread.best, cell.samples.rate_ops_per_s[1]);
  EXPECT_EQ(cell.rate_spread.worst, cell.samples.rate_ops_per_s[2]);
  EXPECT_EQ(cell.rate_spread.median, cell.rate_ops_per_s);
  EXPECT_DOUBLE_EQ(cell.rate_relative_iqr, relative_iqr(cell.samples.rate_ops_per_s));
  EXPECT_GT(cell.rate_relative_iqr, 0.5);
  EXPECT_NEAR(cell.roofline_efficiency, 0.5, 1e-3);  // half the roof
  EXPECT_EQ(evaluation.cells[1].rate_relative_iqr, 0);
}

TEST(EvaluateSweeps, ExecutionSpreadIsTheMedianOverTheSweepsOfTheWholeTeamsOwn) {
  const std::vector<TeamLimits> teams = {sample_team(2, 2.0), sample_team(1, 1.0)};
  // Whole teams of 4 executions; the half team's times after them never count.
  const std::vector<double> spread_06 = {1, 2, 3, 4, 90, 1};  // whole team: 1.75 to 3.25 around 2.5
  const std::vector<double> even = {2, 2, 2, 2, 50, 60};
  const std::vector<double> also_06 = {1, 2, 3, 4, 5, 90};  // the same whole team
  const std::vector<SweepRecord> sweeps = {
      one_row_sweep({1.0, 1.0, 1.0}, {spread_06, even, even}),
      one_row_sweep({1.0, 1.0, 1.0}, {even, even, also_06}),
      one_row_sweep({1.0, 1.0, 1.0}, {spread_06, spread_06, even}),
  };
  const SweepEvaluation evaluation = evaluate_sweeps(sweeps, bytes, teams, 4);
  EXPECT_DOUBLE_EQ(evaluation.cells[0].executions_relative_iqr, 0.6);  // 0.6, 0, 0.6
  EXPECT_DOUBLE_EQ(evaluation.cells[1].executions_relative_iqr, 0);    // 0, 0, 0.6
  EXPECT_DOUBLE_EQ(evaluation.cells[2].executions_relative_iqr, 0);    // 0, 0.6, 0
  EXPECT_EQ(evaluation.cells[2].executions_seconds,
            (std::vector<std::vector<double>>{even, also_06, even}));
}

}  // namespace
