#include "src/report.h"

#include <iomanip>
#include <string>

#include "src/output_check.h"

void print_csv_header(std::ostream& out) {
  out << "---------------------------------------------------------- CSV data "
         "----------------------------------------------------------"
      << std::endl;
  out << "Experiment ID, Single Precision ops,,,,              Double precision ops,,,,"
         "              Integer operations,,, "
      << std::endl;
  out << "Compute iters, Flops/byte, ex.time,  GFLOPS, GB/sec, Flops/byte, ex.time,  GFLOPS,"
         " GB/sec, Iops/byte, ex.time,   GIOPS, GB/sec"
      << std::endl;
}

void print_closing_rule(std::ostream& out) {
  out << std::string(126, '-') << std::endl;
}

namespace {

// Rate and bandwidth are each three separate double operations in this
// order, so the printed figures do not depend on how a compiler folds them.
double per_second_in_giga(double amount, double milliseconds) {
  return ((amount / milliseconds) * 1000.0) / 1.0e9;
}

GroupFigures group_figures(double ops, double bytes, double ms) {
  return {ops / bytes, ms, per_second_in_giga(ops, ms), per_second_in_giga(bytes, ms)};
}

void print_group(std::ostream& out, const char* separator, const GroupFigures& figures) {
  out << separator << std::setw(8) << std::setprecision(ops_per_byte_decimals) << figures.ops_per_byte;
  out << "," << std::setw(8) << std::setprecision(figure_decimals) << figures.milliseconds;
  out << "," << std::setw(8) << std::setprecision(figure_decimals) << figures.giga_ops_per_s;
  out << "," << std::setw(7) << std::setprecision(figure_decimals) << figures.giga_bytes_per_s;
}

}  // namespace

std::array<GroupFigures, 3> row_figures(uint32_t compute_iters, uint64_t data_bytes, const RowTimes& times) {
  const uint64_t iters = compute_iters;
  const double single_ops = static_cast<double>(op_count(data_bytes / 4, iters));
  const double double_ops = static_cast<double>(op_count(data_bytes / 8, iters));
  const double bytes = static_cast<double>(data_bytes);
  // The integer view has as many elements as the float view.
  return {group_figures(single_ops, bytes, times.single_ms), group_figures(double_ops, bytes, times.double_ms),
          group_figures(single_ops, bytes, times.integer_ms)};
}

void print_result_row(std::ostream& out, uint32_t compute_iters, uint64_t data_bytes,
                      const RowTimes& times) {
  const std::array<GroupFigures, 3> figures = row_figures(compute_iters, data_bytes, times);
  out << std::fixed;
  out << "         " << std::setw(4) << compute_iters;
  print_group(out, ",   ", figures[0]);
  print_group(out, ",   ", figures[1]);
  print_group(out, ",  ", figures[2]);
  out << std::endl;
}

void CsvReportSink::begin() {
  print_csv_header(out_);
  end_run_if_write_failed(out_);
}

void CsvReportSink::row(uint32_t compute_iters, uint64_t data_bytes, const RowTimes& times) {
  print_result_row(out_, compute_iters, data_bytes, times);
  end_run_if_write_failed(out_);
}

void CsvReportSink::end() {
  print_closing_rule(out_);
  end_run_if_write_failed(out_);
}
