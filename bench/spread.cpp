#include "bench/spread.h"

#include <algorithm>
#include <cmath>
#include <limits>

Spread spread_of(std::vector<double> samples) {
  samples.erase(std::remove_if(samples.begin(), samples.end(), [](double s) { return std::isnan(s); }),
                samples.end());
  if (samples.empty()) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    return {none, none, none};
  }
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  return {samples.back(), median, samples.front()};
}
