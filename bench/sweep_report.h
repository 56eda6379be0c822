// The report that korvantaCPU prints, read back: one row per iteration
// count, and per element type the figures of its three columns groups.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// The result rows of a report (lines of 13 comma-separated numbers); other
// lines are skipped.
std::vector<ReportRow> parse_report_rows(const std::string& report);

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
