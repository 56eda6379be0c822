/*
 * Summarises repeated measurements by sorting a copy of them and reading figures off the ranks.
 * Both summaries first drop NaN samples, since NaN has no place in the order std::sort needs, and
 * answer NaN when nothing is left. The quantile function itself expects samples that are already
 * sorted and not empty.
 */
#include "bench/spread.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

std::vector<double> sorted_numbers(std::vector<double> samples) {
  samples.erase(std::remove_if(samples.begin(), samples.end(), [](double s) { return std::isnan(s); }),
                samples.end());
  std::sort(samples.begin(), samples.end());
  return samples;
}

}  // namespace

Spread spread_of(std::vector<double> samples) {
  samples = sorted_numbers(std::move(samples));
  if (samples.empty()) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    return {none, none, none};
  }
  return {samples.back(), quantile_of_sorted(samples, 0.5), samples.front()};
}

double quantile_of_sorted(const std::vector<double>& sorted, double p) {
  const double position = p * static_cast<double>(sorted.size() - 1);
  const size_t below = static_cast<size_t>(position);
  // The last rank has no right neighbour to blend with; p = 1 and a single sample end here.
  if (below + 1 >= sorted.size()) return sorted.back();
  const double fraction = position - static_cast<double>(below);
  // Of an even count's middle two, exactly their mean.
  if (fraction == 0.5) return (sorted[below] + sorted[below + 1]) / 2;
  return sorted[below] + fraction * (sorted[below + 1] - sorted[below]);
}

double relative_iqr(std::vector<double> samples) {
  samples = sorted_numbers(std::move(samples));
  if (samples.empty()) return std::numeric_limits<double>::quiet_NaN();
  const double range = quantile_of_sorted(samples, 0.75) - quantile_of_sorted(samples, 0.25);
  // Equal samples return before the division, so all zeros give 0 and not 0 / 0.
  if (range == 0) return 0;
  return range / quantile_of_sorted(samples, 0.5);
}
