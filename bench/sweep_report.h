// The sweep's rows as korvanta-bench and korvanta-cluster evaluate them: per
// element type the figures of its three column groups, exactly as
// korvanta-cpu prints them.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "src/report.h"
#include "src/sweep_sink.h"

struct ReportFigures {
  double ops_per_byte;
  double milliseconds;  // best time of one pass
  double giga_ops_per_s;
  double giga_bytes_per_s;
};

struct ReportRow {
  uint32_t compute_iters;
  ReportFigures types[3];  // float, double, int32
};

// The row korvanta-cpu prints for these times, each figure rounded to the
// decimals it is printed with: the evaluation holds the report's own
// figures, so that the documents agree with the report to the last digit.
ReportRow report_row(uint32_t compute_iters, uint64_t data_bytes, const RowTimes& times);

// The rows of a sweep, as report_row gives them, with korvanta-cpu's report
// of the same sweep on `report`.
class ReportRowsSink : public SweepSink {
 public:
  explicit ReportRowsSink(std::ostream& report) : csv_(report) {}
  void begin() override { csv_.begin(); }
  void row(uint32_t compute_iters, uint64_t data_bytes, const RowTimes& times) override;
  void end() override { csv_.end(); }
  const std::vector<ReportRow>& rows() const { return rows_; }

 private:
  CsvReportSink csv_;
  std::vector<ReportRow> rows_;
};

// A printed figure in units of 10^9 as a plain number: whole thousandths
// times 10^6, so that 16.78 becomes 1.678e10 and not 16780000000.000002.
// Thousandths keep the median of two printed figures (16.785) whole.
double from_giga(double printed);

// Milliseconds (at most three decimals) as seconds: 1.12 becomes 0.00112,
// not 0.0011200000000000001.
double seconds_from_milliseconds(double milliseconds);

// The seconds of one pass, from whichever of the printed figures (each with
// two decimals) carries the most digits: the time, the rate of `operations`
// or the bandwidth of `bytes`.
double measured_seconds(const ReportFigures& figures, double operations, double bytes);
