#include "bench/sweep_report.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The number that `value` prints as with `decimals` in fixed notation: the
// stream rounds as printf does, to the nearest of the exact binary value.
double as_printed(double value, int decimals) {
  char text[512];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return std::strtod(text, nullptr);
}

}  // namespace

ReportRow report_row(uint32_t compute_iters, uint64_t data_bytes, const RowTimes& times) {
  ReportRow row{compute_iters, {}};
  const std::array<GroupFigures, 3> figures = row_figures(compute_iters, data_bytes, times);
  for (size_t type = 0; type < figures.size(); ++type) {
    const GroupFigures& f = figures[type];
    row.types[type] = {as_printed(f.ops_per_byte, ops_per_byte_decimals), as_printed(f.milliseconds, figure_decimals),
                       as_printed(f.giga_ops_per_s, figure_decimals), as_printed(f.giga_bytes_per_s, figure_decimals)};
  }
  return row;
}

void ReportRowsSink::row(uint32_t compute_iters, uint64_t data_bytes, const RowTimes& times) {
  rows_.push_back(report_row(compute_iters, data_bytes, times));
  csv_.row(compute_iters, data_bytes, times);
}

double from_giga(double printed) { return std::round(printed * 1000) * 1e6; }

// Dividing a whole number by an exact 1e6 rounds only once, giving the double nearest the decimal.
double seconds_from_milliseconds(double milliseconds) { return std::round(milliseconds * 1000) / 1e6; }

double measured_seconds(const ReportFigures& figures, double operations, double bytes) {
  // Every figure has two decimals, so the largest number has the smallest
  // relative rounding error.
  if (figures.milliseconds >= figures.giga_ops_per_s && figures.milliseconds >= figures.giga_bytes_per_s) {
    return figures.milliseconds / 1e3;
  }
  if (figures.giga_ops_per_s >= figures.giga_bytes_per_s) return operations / (figures.giga_ops_per_s * 1e9);
  return bytes / (figures.giga_bytes_per_s * 1e9);
}
