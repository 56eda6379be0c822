// Best, median and worst of repeated measurements of a rate.
#pragma once

#include <vector>

struct Spread {
  double best;    // the largest rate
  double median;  // of an even count, the mean of the middle two
  double worst;   // the smallest
};

// Samples that are not numbers (failed measurements) are left out; with none
// left every figure is NaN.
Spread spread_of(std::vector<double> samples);
