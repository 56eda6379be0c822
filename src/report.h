// The CSV report: its fixed frame and the fixed-width result rows.
#pragma once

#include <cstdint>
#include <ostream>

// Operations credited to one walk over a view of n elements.
constexpr uint64_t op_count(uint64_t n, uint64_t compute_iters) {
  return n + 2 * (n * compute_iters) - 1;
}

// The three header lines, each ended by std::endl.
void print_csv_header(std::ostream& out);
void print_closing_rule(std::ostream& out);

// Best times of one row, in milliseconds.
struct RowTimes {
  double single_ms;
  double double_ms;
  double integer_ms;
};

// One result row for an array of data_bytes bytes. Leaves the stream in fixed
// notation with precision 2, as the row set it.
void print_result_row(std::ostream& out, uint32_t compute_iters, uint64_t data_bytes,
                      const RowTimes& times);
