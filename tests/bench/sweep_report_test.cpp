// Reading korvantaCPU's report back: rows printed by the real report code,
// and the pass time from its most precise figure.
#include "bench/sweep_report.h"

#include <sstream>

#include "gtest/gtest.h"
#include "src/report.h"

namespace {

constexpr uint64_t bytes = 8ull << 20;  // the smallest array: 8 MiB

TEST(ParseReportRows, RowsOfTheRealReportAndNothingElse) {
  std::ostringstream report;
  report << "korvanta-cpu (v0.04-0-g0000000)\nUse \"-h\" argument to see available options\n"
         << "Working memory size: 8MB\nTotal threads: 2\n";
  print_csv_header(report);
  print_result_row(report, 0, bytes, {0.61, 0.31, 0.07});
  report << "1, 2, 3\n";     // too few numbers
  report << "8MB, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13\n";  // a field that is no number
  print_result_row(report, 512, bytes, {139.92, 84.44, 161.06});
  print_closing_rule(report);

  const std::vector<ReportRow> rows = parse_report_rows(report.str());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].compute_iters, 0u);
  EXPECT_EQ(rows[1].compute_iters, 512u);
  // float at 0 iterations: 0.25 operations per byte, 0.61 ms, 3.44 GFLOPS, 13.75 GB/s.
  EXPECT_DOUBLE_EQ(rows[0].types[0].ops_per_byte, 0.25);
  EXPECT_DOUBLE_EQ(rows[0].types[0].milliseconds, 0.61);
  EXPECT_DOUBLE_EQ(rows[0].types[0].giga_ops_per_s, 3.44);
  EXPECT_DOUBLE_EQ(rows[0].types[0].giga_bytes_per_s, 13.75);
  // int32 at 512 iterations: as many operations as floats.
  EXPECT_DOUBLE_EQ(rows[1].types[2].ops_per_byte, 256.25);
  EXPECT_DOUBLE_EQ(rows[1].types[2].milliseconds, 161.06);
  EXPECT_DOUBLE_EQ(rows[1].types[1].ops_per_byte, 128.125);
}

// The time recovered from a printed row is within 0.2 % of the real one,
// from tens of microseconds to seconds.
TEST(MeasuredSeconds, FromTheFigureWithTheMostDigits) {
  for (const double ms : {0.017, 0.061, 0.613, 2.5, 13.377, 139.921, 1839.5}) {
    for (const uint32_t iters : {0u, 8u, 512u}) {
      std::ostringstream report;
      print_result_row(report, iters, bytes, {ms, ms, ms});
      const std::vector<ReportRow> rows = parse_report_rows(report.str());
      ASSERT_EQ(rows.size(), 1u);
      const double operations = static_cast<double>(op_count(bytes / 4, iters));
      const double seconds = measured_seconds(rows[0].types[0], operations, static_cast<double>(bytes));
      EXPECT_NEAR(seconds, ms / 1e3, ms / 1e3 * 2e-3) << ms << " ms at " << iters;
    }
  }
}

}  // namespace
