// The report's cells against made-up limits.
#include "bench/cell_evaluation.h"

#include <cmath>

#include "gtest/gtest.h"
#include "src/report.h"
#include "tests/bench/sample_document.h"

namespace {

constexpr uint64_t bytes = 64ull << 20;

std::vector<ReportRow> rows_of(const std::vector<std::pair<uint32_t, RowTimes>>& times) {
  std::vector<ReportRow> rows;
  for (const auto& [iters, row] : times) rows.push_back(report_row(iters, bytes, row));
  return rows;
}

TEST(MemoryRoof, TheBestOfTheStreamingReadAndEveryCell) {
  const TeamLimits team = sample_team(2, 1.0);  // reads memory at best 30 GB/s
  // 64 MiB in 1 ms: 67.11 GB/s, in 4 ms: 16.78 GB/s.
  EXPECT_DOUBLE_EQ(memory_roof(team, rows_of({{0, {4.0, 1.0, 4.0}}})), 67.11e9);
  EXPECT_DOUBLE_EQ(memory_roof(team, rows_of({{0, {4.0, 4.0, 4.0}}})), 30e9);
}

TEST(EvaluateSweep, EveryCellAgainstTheWholeTeamsCeilings) {
  const std::vector<TeamLimits> teams = {sample_team(2, 2.0), sample_team(1, 1.0, false)};
  const std::vector<ReportRow> rows = rows_of({{0, {1.0, 1.2, 4.0}}, {512, {300.0, 600.0, 200.0}}});
  const SweepEvaluation evaluation = evaluate_sweep(rows, bytes, teams);
  ASSERT_EQ(evaluation.cells.size(), 6u);
  EXPECT_DOUBLE_EQ(evaluation.memory_roof_bytes_per_s, 67.11e9);  // float at 0 iterations
  const ElementType order[3] = {ElementType::float32, ElementType::float64, ElementType::int32};
  for (size_t i = 0; i < 6; ++i) {
    const CellResult& cell = evaluation.cells[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(cell.type, order[i % 3]);
    EXPECT_EQ(cell.compute_iters, i < 3 ? 0u : 512u);
    const Attainable expected = attainable_time(cell.type, cell.compute_iters, bytes, teams[0].kernel,
                                                team_ceilings(teams[0], cell.type, 67.11e9));
    EXPECT_DOUBLE_EQ(cell.attainable_seconds, expected.seconds);
    EXPECT_EQ(cell.bound, expected.bound);
    EXPECT_NEAR(cell.attainable_efficiency, expected.seconds / cell.measured_seconds, 1e-12);
    EXPECT_DOUBLE_EQ(cell.roofline_efficiency,
                     roofline_efficiency(cell.rate_ops_per_s, cell.bandwidth_bytes_per_s, 67.11e9,
                                         best_compute_rate(teams[0].types[type_index(cell.type)])));
  }
  // The fastest cell sets the memory roof and reaches it.
  EXPECT_EQ(evaluation.cells[0].bound, Bound::memory);
  EXPECT_NEAR(evaluation.cells[0].attainable_efficiency, 1.0, 1e-3);
  EXPECT_NEAR(evaluation.cells[0].roofline_efficiency, 1.0, 1e-3);
}

TEST(EvaluateSweep, CellsAboveTheirAttainableBoundAreNamedAndNotCapped) {
  // float at 512 iterations: 16,777,216 elements x 1025 operations at the
  // best rate of 400 G per second take 43 ms; a 10 ms pass beats that.
  const std::vector<TeamLimits> teams = {sample_team(2, 2.0), sample_team(1, 1.0)};
  const SweepEvaluation evaluation =
      evaluate_sweep(rows_of({{0, {4.0, 4.0, 4.0}}, {512, {10.0, 1000.0, 1000.0}}}), bytes, teams);
  const CellResult& fast = evaluation.cells[3];
  EXPECT_GT(fast.attainable_efficiency, 2.0);
  ASSERT_EQ(evaluation.warnings.size(), 1u);
  EXPECT_NE(evaluation.warnings[0].find("float cell at 512 iterations"), std::string::npos);
  // All operations at the best rate, which is that of the additions alone.
  EXPECT_NE(evaluation.warnings[0].find("(bound: operations, limit teams[0].compute.float.add_ops_per_s)"),
            std::string::npos)
      << evaluation.warnings[0];
}

// A cell above 1.03 of its bound names the bound and the figure of the JSON
// document that was measured too low.
TEST(EvaluateSweep, TheWarningNamesTheLimitThatWasTooLow) {
  // The whole team's float and int32 figures (10^9 per second): additions
  // 400, multiplications 200, even mix 380, shuffles 200, additions with
  // shuffles 360 (not for int32); doubles half of those; 4 shuffles per
  // float and 3 per double, 5 additions at 0 iterations. 64 MiB: 16,777,216
  // floats or ints.
  const std::vector<TeamLimits> teams = {sample_team(2, 2.0), sample_team(1, 1.0, false)};
  const struct {
    uint32_t compute_iters;
    RowTimes times;
    const char* warning;  // of the first cell
  } cases[] = {
      // Floats at 0 iterations in 0.1 ms: 9 additions and shuffles per
      // element at 360 G per second take 0.42 ms.
      {0,
       {0.1, 40.0, 40.0},
       "The float cell at 0 iterations ran at 4.194 of its attainable time (bound: additions_with_shuffles, limit "
       "teams[0].compute.float.add_shuffle_mix_ops_per_s)"},
      // Doubles at 8 iterations in 0.5 ms: 8,388,608 x (16 + 3) at 180 G
      // per second take 0.89 ms; all operations, 16 + 1 at 200 G per
      // second, 0.71 ms.
      {8,
       {40.0, 0.5, 40.0},
       "The double cell at 8 iterations ran at 1.771 of its attainable time (bound: additions_with_shuffles, limit "
       "teams[0].compute.double.add_shuffle_mix_ops_per_s)"},
      // Ints at 512 iterations in 40 ms: 16,777,216 x (512 + 505) operations
      // at the additions' 400 G per second take 42.7 ms.
      {512,
       {400.0, 400.0, 40.0},
       "The int32 cell at 512 iterations ran at 1.066 of its attainable time (bound: operations, limit "
       "teams[0].compute.int32.add_ops_per_s)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.compute_iters);
    const SweepEvaluation evaluation = evaluate_sweep(rows_of({{c.compute_iters, c.times}}), bytes, teams);
    ASSERT_EQ(evaluation.warnings.size(), 1u);
    EXPECT_EQ(evaluation.warnings[0].rfind(c.warning, 0), 0u) << evaluation.warnings[0];
  }
}

TEST(LimitName, TheFigureOfEachBound) {
  TeamLimits team = sample_team(2, 1.0);
  EXPECT_EQ(limit_name(Bound::memory, team, ElementType::float32), "memory_roof_bytes_per_s");
  EXPECT_EQ(limit_name(Bound::shuffles, team, ElementType::float64), "teams[0].compute.double.shuffle_ops_per_s");
  EXPECT_EQ(limit_name(Bound::multiplications, team, ElementType::int32),
            "teams[0].compute.int32.multiply_ops_per_s");
  // For all operations, the best of the three figures.
  EXPECT_EQ(limit_name(Bound::operations, team, ElementType::float32), "teams[0].compute.float.add_ops_per_s");
  team.types[0].mix.best = 1e15;
  EXPECT_EQ(limit_name(Bound::operations, team, ElementType::float32), "teams[0].compute.float.mix_ops_per_s");
  team.types[0].multiply.best = 2e15;
  EXPECT_EQ(limit_name(Bound::operations, team, ElementType::float32), "teams[0].compute.float.multiply_ops_per_s");
}

TEST(EvaluateSweep, TheHarnessIdealHoldsTheHalfTeamToItsOwnLimits) {
  const std::vector<ReportRow> rows = rows_of({{0, {4.0, 4.0, 4.0}}, {8, {4.0, 4.0, 4.0}}});
  const TeamLimits whole = sample_team(2, 2.0), half = sample_team(1, 1.0, false);
  const SweepEvaluation two = evaluate_sweep(rows, bytes, {whole, half});
  const SweepEvaluation one = evaluate_sweep(rows, bytes, {sample_team(1, 2.0)});
  std::vector<CellAttainable> cells;
  for (const ReportRow& row : rows) {
    for (const ElementType type : element_types) {
      cells.push_back(
          {attainable_time(type, row.compute_iters, bytes, whole.kernel,
                           team_ceilings(whole, type, two.memory_roof_bytes_per_s))
               .seconds,
           attainable_time(type, row.compute_iters, bytes, half.kernel, team_ceilings(half, type, 30e9)).seconds});
    }
  }
  EXPECT_DOUBLE_EQ(two.attainable_ideal_seconds, sweep_attainable_ideal(cells));
  EXPECT_DOUBLE_EQ(two.harness_attainable_ideal_seconds, harness_attainable_ideal(cells, 2));
  EXPECT_GT(two.harness_attainable_ideal_seconds, one.harness_attainable_ideal_seconds);
  for (CellAttainable& cell : cells) cell.half_team_seconds = cell.whole_team_seconds;
  EXPECT_DOUBLE_EQ(one.harness_attainable_ideal_seconds, harness_attainable_ideal(cells, 1));
}

TEST(Summarise, LowestAndMedianOfEachEfficiency) {
  std::vector<CellResult> cells;
  const double roofline[5] = {0.5, 0.1, 0.9, 0.3, 0.7};
  const double attainable[5] = {0.2, 0.8, 0.4, 1.0, 0.6};
  for (uint32_t i = 0; i < 5; ++i) {
    CellResult cell{};
    cell.type = element_types[i % 3];
    cell.compute_iters = i;
    cell.roofline_efficiency = roofline[i];
    cell.attainable_efficiency = attainable[i];
    cells.push_back(cell);
  }
  const Summary summary = summarise(cells);
  EXPECT_EQ(summary.lowest_roofline.value, 0.1);
  EXPECT_EQ(summary.lowest_roofline.compute_iters, 1u);
  EXPECT_EQ(summary.lowest_roofline.type, ElementType::float64);
  EXPECT_EQ(summary.median_roofline.value, 0.5);
  EXPECT_EQ(summary.median_roofline.compute_iters, 0u);
  EXPECT_EQ(summary.lowest_attainable.value, 0.2);
  EXPECT_EQ(summary.median_attainable.value, 0.6);
  EXPECT_EQ(summary.median_attainable.type, ElementType::float64);
}


}  // namespace
