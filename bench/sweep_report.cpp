/*
 * Reads figures back out of the printed report and undoes the noise of decimal printing. Rows are
 * recognised by shape alone, so headings and prose need no special handling.
 */
#include "bench/sweep_report.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

std::vector<ReportRow> parse_report_rows(const std::string& report) {
  std::vector<ReportRow> rows;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<double> fields;
    std::istringstream parts(line);
    std::string part;
    bool numeric = true;
    while (numeric && std::getline(parts, part, ',')) {
      char* end = nullptr;
      fields.push_back(std::strtod(part.c_str(), &end));
      // Only spaces may follow the number: "1.5 " passes, while "1.5x" or an empty field rejects
      // the whole line.
      numeric = end != part.c_str() && part.find_first_not_of(" ", end - part.c_str()) == std::string::npos;
    }
    if (!numeric || fields.size() != 13) continue;
    ReportRow row{static_cast<uint32_t>(fields[0]), {}};
    for (int group = 0; group < 3; ++group) {
      // Field 0 is the iteration count, so the groups start at fields 1, 5 and 9.
      const double* f = &fields[1 + 4 * group];
      row.types[group] = {f[0], f[1], f[2], f[3]};
    }
    rows.push_back(row);
  }
  return rows;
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
