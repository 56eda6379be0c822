#include "bench/machine_limits.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Each timed measurement runs about this long, and is repeated several
// times per round: short ones, many times, so that the best of them catches
// the machine undisturbed, as the harness's best of 19 executions does.
// Long enough to dwarf starting the team; all of them together add a few
// seconds to the sweep.
constexpr double measurement_seconds = 0.002;
constexpr int compute_repetitions = 16;
constexpr int cache_repetitions = 10;
constexpr int memory_repetitions = 10;

// The amount of work per thread (rounds, passes) that takes one thread
// measurement_seconds: grown from `start` by powers of 4 until the quickest
// of three runs takes a quarter of that, then scaled. Found on one thread
// and the quickest run: a team waits for its slowest thread, and on a busy
// machine a delayed thread would make the work look slow and every
// measurement too short. 0 when the measurement cannot be had.
template <class Seconds>
uint64_t amount_for_measurement(uint64_t start, const Seconds& seconds) {
  for (uint64_t amount = start; amount < (uint64_t{1} << 50); amount *= 4) {
    double quickest = seconds(amount);
    if (std::isnan(quickest)) return 0;
    for (int run = 1; run < 3; ++run) quickest = std::fmin(quickest, seconds(amount));
    if (quickest >= measurement_seconds / 4) {
      return std::max<uint64_t>(1, static_cast<uint64_t>(amount * measurement_seconds / quickest));
    }
  }
  return 0;
}

// A probe's seconds, or NaN when it measured nothing.
double seconds_or_nan(const ProbeResult& result) {
  return std::isnan(result.per_second) ? result.per_second : result.seconds;
}

constexpr int figure_add = 0, figure_multiply = 1, figure_mix = 2, figure_fma = 3;

}  // namespace

TeamLimitMeasurement::TeamLimitMeasurement(int threads, const std::vector<CacheLevel>& caches,
                                           const double* array, uint64_t array_bytes)
    : threads_(threads),
      array_(array),
      array_bytes_(array_bytes),
      cache_sets_(cache_working_sets(caches, threads, read_granule_bytes)),
      read_samples_(cache_sets_.size() + 1) {}

double TeamLimitMeasurement::probe(ComputeProbe probe, ElementType type) {
  const auto key = std::make_pair(static_cast<int>(probe), type_index(type));
  auto found = probe_rounds_.find(key);
  if (found == probe_rounds_.end()) {
    const uint64_t rounds = amount_for_measurement(
        1024, [&](uint64_t amount) { return seconds_or_nan(compute_probe_rate(probe, type, amount, 1)); });
    found = probe_rounds_.emplace(key, rounds).first;
  }
  if (found->second == 0) return std::nan("");
  return compute_probe_rate(probe, type, found->second, threads_).per_second;
}

void TeamLimitMeasurement::measure_round() {
  for (int repetition = 0; repetition < compute_repetitions; ++repetition) {
    for (const ElementType type : element_types) {
      auto& samples = compute_samples_[type_index(type)];
      // Additions alone: on whichever units run them fastest.
      double add = probe(ComputeProbe::add, type);
      if (is_floating(type)) {
        add = std::fmax(add, probe(ComputeProbe::add_on_fma, type));
        add = std::fmax(add, probe(ComputeProbe::add_both, type));
      }
      samples[figure_add].push_back(add);
      samples[figure_multiply].push_back(probe(ComputeProbe::multiply, type));
      samples[figure_mix].push_back(probe(ComputeProbe::mix, type));
      samples[figure_fma].push_back(is_floating(type) ? probe(ComputeProbe::fma, type) : std::nan(""));
    }
  }

  if (cache_passes_.empty()) {
    for (const ReadWorkingSet& set : cache_sets_) {
      cache_passes_.push_back(amount_for_measurement(
          1, [&](uint64_t passes) { return seconds_or_nan(private_read_rate(set.bytes_per_thread, passes, 1)); }));
    }
  }
  for (int repetition = 0; repetition < cache_repetitions; ++repetition) {
    for (size_t level = 0; level < cache_sets_.size(); ++level) {
      const uint64_t passes = cache_passes_[level];
      read_samples_[level].push_back(
          passes == 0 ? std::nan("")
                      : private_read_rate(cache_sets_[level].bytes_per_thread, passes, threads_).per_second);
    }
  }
  for (int repetition = 0; repetition < memory_repetitions; ++repetition) {
    read_samples_.back().push_back(array_read_rate(array_, array_bytes_, threads_).per_second);
  }
  ++rounds_;
}

TeamLimits TeamLimitMeasurement::limits() const { return limits_of_rounds(0, rounds_); }

std::vector<TeamLimits> TeamLimitMeasurement::round_limits() const {
  std::vector<TeamLimits> rounds;
  for (size_t round = 0; round < rounds_; ++round) rounds.push_back(limits_of_rounds(round, 1));
  return rounds;
}

TeamLimits TeamLimitMeasurement::limits_of_rounds(size_t first, size_t count) const {
  // Every round adds the same number of samples to each list.
  const auto spread_over = [&](const std::vector<double>& samples, int repetitions) {
    const auto begin = samples.begin() + static_cast<std::ptrdiff_t>(first * repetitions);
    return spread_of({begin, begin + static_cast<std::ptrdiff_t>(count * repetitions)});
  };
  TeamLimits limits{};
  limits.threads = threads_;
  for (const ElementType type : element_types) {
    const auto& samples = compute_samples_[type_index(type)];
    limits.types[type_index(type)] = {
        spread_over(samples[figure_add], compute_repetitions), spread_over(samples[figure_multiply], compute_repetitions),
        spread_over(samples[figure_mix], compute_repetitions), spread_over(samples[figure_fma], compute_repetitions)};
  }
  for (size_t level = 0; level < cache_sets_.size(); ++level) {
    const ReadWorkingSet& set = cache_sets_[level];
    limits.reads.push_back(
        {set.level, set.working_set_bytes, set.bytes_per_thread, spread_over(read_samples_[level], cache_repetitions)});
  }
  const uint64_t per_thread = array_bytes_ / static_cast<uint64_t>(threads_);
  limits.reads.push_back(
      {"memory", array_bytes_, per_thread, spread_over(read_samples_.back(), memory_repetitions)});
  return limits;
}
