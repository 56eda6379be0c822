#include "src/report.h"

#include <iomanip>
#include <string>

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

void print_group(std::ostream& out, const char* separator, double ops, double bytes, double ms) {
  out << separator << std::setw(8) << std::setprecision(3) << ops / bytes;
  out << "," << std::setw(8) << std::setprecision(2) << ms;
  out << "," << std::setw(8) << std::setprecision(2) << per_second_in_giga(ops, ms);
  out << "," << std::setw(7) << std::setprecision(2) << per_second_in_giga(bytes, ms);
}

}  // namespace

void print_result_row(std::ostream& out, uint32_t compute_iters, uint64_t data_bytes,
                      const RowTimes& times) {
  const uint64_t iters = compute_iters;
  const double single_ops = static_cast<double>(op_count(data_bytes / 4, iters));
  const double double_ops = static_cast<double>(op_count(data_bytes / 8, iters));
  const double bytes = static_cast<double>(data_bytes);

  out << std::fixed;
  out << "         " << std::setw(4) << compute_iters;
  print_group(out, ",   ", single_ops, bytes, times.single_ms);
  print_group(out, ",   ", double_ops, bytes, times.double_ms);
  // The integer view has as many elements as the float view.
  print_group(out, ",  ", single_ops, bytes, times.integer_ms);
  out << std::endl;
}
