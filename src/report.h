// The CSV report: its fixed frame and the fixed-width result rows.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>

#include "src/sweep_sink.h"

// Operations credited to one walk over a view of n elements.
constexpr uint64_t op_count(uint64_t n, uint64_t compute_iters) {
  return n + 2 * (n * compute_iters) - 1;
}

// The three header lines, each ended by std::endl.
void print_csv_header(std::ostream& out);
void print_closing_rule(std::ostream& out);

// One result row for an array of data_bytes bytes. Leaves the stream in fixed
// notation with precision 2, as the row set it.
void print_result_row(std::ostream& out, uint32_t compute_iters, uint64_t data_bytes,
                      const RowTimes& times);

// The figures of one element type's column group as computed, before they
// are printed with ops_per_byte_decimals and figure_decimals.
struct GroupFigures {
  double ops_per_byte;
  double milliseconds;
  double giga_ops_per_s;
  double giga_bytes_per_s;
};
inline constexpr int ops_per_byte_decimals = 3;
inline constexpr int figure_decimals = 2;

// A row's column groups: float, double, int32.
std::array<GroupFigures, 3> row_figures(uint32_t compute_iters, uint64_t data_bytes, const RowTimes& times);

// korvanta-cpu's report on `out`: the header at begin, each row printed and
// flushed as it comes, the closing rule at end. Every line is checked with
// end_run_if_write_failed as soon as it is flushed.
class CsvReportSink : public SweepSink {
 public:
  explicit CsvReportSink(std::ostream& out) : out_(out) {}
  void begin() override;
  void row(uint32_t compute_iters, uint64_t data_bytes, const RowTimes& times) override;
  void end() override;

 private:
  std::ostream& out_;
};
