// Best, median and worst of repeated measurements of a rate, and how widely
// they spread.
#pragma once

#include <vector>

struct Spread {
  double best;    // the largest rate
  double median;  // of an even count, the mean of the middle two
  double worst;   // the smallest
  // Not the machine's figure: set by the disturbed-run checks
  // (run_disturbance.h), never by spread_of.
  bool disturbed = false;
};

// Samples that are not numbers (failed measurements) are left out; with none
// left every figure is NaN.
Spread spread_of(std::vector<double> samples);

// The p-quantile (0 <= p <= 1) of sorted samples, interpolated linearly
// between the two nearest ranks: position p * (n - 1), counted from 0.
double quantile_of_sorted(const std::vector<double>& sorted, double p);

// (75th percentile - 25th percentile) / median, the quantiles as
// quantile_of_sorted gives them: 0 for a single sample or equal ones. Samples
// that are not numbers are left out; with none left, NaN.
double relative_iqr(std::vector<double> samples);
