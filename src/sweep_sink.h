// What the sweep hands on as it measures: korvanta-cpu prints it as the CSV
// report (CsvReportSink, src/report.h), korvanta-bench and korvanta-cluster
// keep it as records of their own.
#pragma once

#include <cstdint>

// Best times of one row, in milliseconds.
struct RowTimes {
  double single_ms;
  double double_ms;
  double integer_ms;
};

class SweepSink {
 public:
  virtual ~SweepSink() = default;
  // Once, before the warm-up pass.
  virtual void begin() {}
  // Each row as soon as its three cells are timed, in the order of
  // sweep_counts; data_bytes is the size of the working array.
  virtual void row(uint32_t compute_iters, uint64_t data_bytes, const RowTimes& times) = 0;
  // Once, after the last row.
  virtual void end() {}
};
