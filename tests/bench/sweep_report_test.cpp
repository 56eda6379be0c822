// The sweep's rows as korvanta-bench keeps them: the report's own figures,
// and the pass time from the most precise of them.
#include "bench/sweep_report.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "src/report.h"

namespace {

constexpr uint64_t bytes = 8ull << 20;  // the smallest array: 8 MiB

TEST(ReportRow, TheFiguresOfTheRow) {
  const ReportRow zero = report_row(0, bytes, {0.61, 0.31, 0.07});
  EXPECT_EQ(zero.compute_iters, 0u);
  // float at 0 iterations: 0.25 operations per byte, 0.61 ms, 3.44 GFLOPS, 13.75 GB/s.
  EXPECT_EQ(zero.types[0].ops_per_byte, 0.25);
  EXPECT_EQ(zero.types[0].milliseconds, 0.61);
  EXPECT_EQ(zero.types[0].giga_ops_per_s, 3.44);
  EXPECT_EQ(zero.types[0].giga_bytes_per_s, 13.75);
  const ReportRow last = report_row(512, bytes, {139.92, 84.44, 161.06});
  EXPECT_EQ(last.compute_iters, 512u);
  // int32 at 512 iterations: as many operations as floats.
  EXPECT_EQ(last.types[2].ops_per_byte, 256.25);
  EXPECT_EQ(last.types[2].milliseconds, 161.06);
  EXPECT_EQ(last.types[1].ops_per_byte, 128.125);
}

// Every figure is the number its field in the printed row reads as, down to
// the last bit: times of three decimals, halves of the last printed digit,
// sub-microsecond remainders, and rates past the field's width.
TEST(ReportRow, EveryFigureAsTheRowPrintsIt) {
  const struct {
    uint32_t compute_iters;
    uint64_t data_bytes;
    RowTimes times;
  } cases[] = {
      {0, bytes, {0.017, 0.061, 0.613}},     {1, bytes, {0.125, 0.375, 2.675}},
      {8, bytes, {1.005, 0.015, 0.045}},     {104, 64ull << 20, {13.377, 139.921, 1839.5}},
      {512, 32ull << 30, {0.001, 0.002, 0.003}}, {3, bytes, {1.0 / 3, 2.0 / 3, 1e6 / 7}},
  };
  for (const auto& c : cases) {
    std::ostringstream printed;
    print_result_row(printed, c.compute_iters, c.data_bytes, c.times);
    SCOPED_TRACE(printed.str());
    std::vector<double> fields;
    std::istringstream parts(printed.str());
    std::string part;
    while (std::getline(parts, part, ',')) fields.push_back(std::strtod(part.c_str(), nullptr));
    ASSERT_EQ(fields.size(), 13u);

    const ReportRow row = report_row(c.compute_iters, c.data_bytes, c.times);
    EXPECT_EQ(row.compute_iters, fields[0]);
    for (int type = 0; type < 3; ++type) {
      const double* f = &fields[1 + 4 * type];
      EXPECT_EQ(row.types[type].ops_per_byte, f[0]) << "type " << type;
      EXPECT_EQ(row.types[type].milliseconds, f[1]) << "type " << type;
      EXPECT_EQ(row.types[type].giga_ops_per_s, f[2]) << "type " << type;
      EXPECT_EQ(row.types[type].giga_bytes_per_s, f[3]) << "type " << type;
    }
  }
}

// The sink prints korvanta-cpu's report of what it is handed, byte for byte,
// and keeps the rows in the order they came.
TEST(ReportRowsSink, TheReportAndItsRows) {
  const RowTimes first{0.61, 0.31, 0.07};
  const RowTimes second{139.92, 84.44, 161.06};
  std::ostringstream expected;
  print_csv_header(expected);
  print_result_row(expected, 0, bytes, first);
  print_result_row(expected, 512, bytes, second);
  print_closing_rule(expected);

  std::ostringstream report;
  ReportRowsSink sink(report);
  sink.begin();
  sink.row(0, bytes, first);
  sink.row(512, bytes, second);
  sink.end();
  EXPECT_EQ(report.str(), expected.str());
  ASSERT_EQ(sink.rows().size(), 2u);
  EXPECT_EQ(sink.rows()[0].compute_iters, 0u);
  EXPECT_EQ(sink.rows()[0].types[1].milliseconds, 0.31);
  EXPECT_EQ(sink.rows()[1].compute_iters, 512u);
  EXPECT_EQ(sink.rows()[1].types[2].milliseconds, 161.06);
}

// The time recovered from a printed row is within 0.2 % of the real one,
// from tens of microseconds to seconds.
TEST(MeasuredSeconds, FromTheFigureWithTheMostDigits) {
  for (const double ms : {0.017, 0.061, 0.613, 2.5, 13.377, 139.921, 1839.5}) {
    for (const uint32_t iters : {0u, 8u, 512u}) {
      const ReportRow row = report_row(iters, bytes, {ms, ms, ms});
      const double operations = static_cast<double>(op_count(bytes / 4, iters));
      const double seconds = measured_seconds(row.types[0], operations, static_cast<double>(bytes));
      EXPECT_NEAR(seconds, ms / 1e3, ms / 1e3 * 2e-3) << ms << " ms at " << iters;
    }
  }
}

}  // namespace
