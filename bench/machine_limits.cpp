#include "bench/machine_limits.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "src/timing_harness.h"

namespace {

// A cache level's read runs about this long, and is repeated several times
// per round: short ones, many times, so that the best of them catches the
// machine undisturbed. Long enough to dwarf starting the team.
constexpr double cache_measurement_seconds = 0.002;
constexpr int cache_repetitions = 10;

// The amount of work per thread (rounds, passes) that takes one thread
// `target` seconds: grown from `start` by powers of 4 until the quickest of
// three runs takes a quarter of that, then scaled. Found on one thread and
// the quickest run: a team waits for its slowest thread, and on a busy
// machine a delayed thread would make the work look slow and every
// measurement too short. 0 when the measurement cannot be had.
template <class Seconds>
uint64_t amount_for_measurement(uint64_t start, double target, const Seconds& seconds) {
  for (uint64_t amount = start; amount < (uint64_t{1} << 50); amount *= 4) {
    double quickest = seconds(amount);
    if (std::isnan(quickest)) return 0;
    for (int run = 1; run < 3; ++run) quickest = std::fmin(quickest, seconds(amount));
    if (quickest >= target / 4) {
      return std::max<uint64_t>(1, static_cast<uint64_t>(amount * target / quickest));
    }
  }
  return 0;
}

// A probe's seconds, or NaN when it measured nothing.
double seconds_or_nan(const ProbeResult& result) {
  return std::isnan(result.per_second) ? result.per_second : result.seconds;
}

constexpr int figure_add = 0, figure_multiply = 1, figure_mix = 2, figure_fma = 3, figure_shuffle = 4,
              figure_add_shuffle_mix = 5;

ProbeSettings settings_or_defaults() {
  const ProbeSettingsResult found = probe_settings_from_environment();
  return found.problem.empty() ? found.settings : probe_settings(nullptr, nullptr, nullptr).settings;
}

// Samples of rounds [first, first + count), when every round adds
// `per_round` of them.
std::vector<double> rounds_of(const std::vector<double>& samples, size_t per_round, size_t first, size_t count) {
  const auto begin = samples.begin() + static_cast<std::ptrdiff_t>(first * per_round);
  return {begin, begin + static_cast<std::ptrdiff_t>(count * per_round)};
}

TypeLimits type_limits(const std::vector<double> (&samples)[6], size_t per_round, size_t first, size_t count) {
  const auto spread = [&](int figure) { return spread_of(rounds_of(samples[figure], per_round, first, count)); };
  TypeLimits limits;
  limits.add = spread(figure_add);
  limits.multiply = spread(figure_multiply);
  limits.mix = spread(figure_mix);
  limits.fma = spread(figure_fma);
  limits.shuffle = spread(figure_shuffle);
  limits.add_shuffle_mix = spread(figure_add_shuffle_mix);
  return limits;
}

}  // namespace

TeamLimitMeasurement::TeamLimitMeasurement(int threads, const std::vector<CacheLevel>& caches,
                                           const double* array, uint64_t array_bytes)
    : threads_(threads),
      array_(array),
      array_bytes_(array_bytes),
      settings_(settings_or_defaults()),
      // As the harness: 19 executions on the whole team, 9 on half of it.
      runs_per_round_(threads >= omp_get_max_threads() ? full_team_runs : half_team_runs),
      kernel_(dispatched_kernel_work()),
      cache_sets_(cache_working_sets(caches, threads, read_granule_bytes)),
      read_samples_(cache_sets_.size()),
      array_read_samples_(settings_.reads.size()) {}

ComputeProbeResult TeamLimitMeasurement::probe(ComputeProbe probe, ElementType type) {
  const auto key = std::make_pair(static_cast<int>(probe), type_index(type));
  auto found = probe_rounds_.find(key);
  if (found == probe_rounds_.end()) {
    const uint64_t rounds = amount_for_measurement(1024, settings_.run_seconds, [&](uint64_t amount) {
      const ComputeProbeResult result = compute_probe_rate(probe, type, amount, 1);
      return std::isnan(result.wall_per_second) ? result.wall_per_second : result.thread_seconds;
    });
    found = probe_rounds_.emplace(key, rounds).first;
  }
  if (found->second == 0) return {std::nan(""), std::nan(""), 0.0};
  return compute_probe_rate(probe, type, found->second, threads_);
}

void TeamLimitMeasurement::measure_round() {
  ++rounds_;
  for (int repetition = 0; repetition < runs_per_round_; ++repetition) {
    for (const ElementType type : element_types) {
      const int t = type_index(type);
      // Each figure by both clocks; a probe that this type lacks is NaN.
      const auto record = [&](int figure, const ComputeProbeResult& result) {
        wall_samples_[t][figure].push_back(result.wall_per_second);
        cpu_time_samples_[t][figure].push_back(result.cpu_time_per_second);
      };
      const ComputeProbeResult none{std::nan(""), std::nan(""), 0.0};
      // The best of several probes, by each clock.
      const auto best_of = [&](ComputeProbeResult best, const ComputeProbeResult& result) {
        best.wall_per_second = std::fmax(best.wall_per_second, result.wall_per_second);
        best.cpu_time_per_second = std::fmax(best.cpu_time_per_second, result.cpu_time_per_second);
        return best;
      };
      // Additions alone: on whichever units run them fastest.
      ComputeProbeResult add = probe(ComputeProbe::add, type);
      if (is_floating(type)) {
        for (const ComputeProbe other : {ComputeProbe::add_on_fma, ComputeProbe::add_both}) {
          add = best_of(add, probe(other, type));
        }
      }
      record(figure_add, add);
      record(figure_multiply, probe(ComputeProbe::multiply, type));
      record(figure_mix, probe(ComputeProbe::mix, type));
      record(figure_fma, is_floating(type) ? probe(ComputeProbe::fma, type) : none);
      record(figure_shuffle, is_floating(type) ? probe(ComputeProbe::shuffle, type) : none);
      // Additions with shuffles: the best proportion.
      ComputeProbeResult add_shuffle = none;
      if (is_floating(type)) {
        for (const ShuffleMix mix : settings_.shuffle_mixes) {
          add_shuffle = best_of(add_shuffle, probe(add_shuffle_probe(mix), type));
        }
      }
      record(figure_add_shuffle_mix, add_shuffle);
    }
  }

  if (cache_passes_.empty()) {
    for (const ReadWorkingSet& set : cache_sets_) {
      cache_passes_.push_back(amount_for_measurement(1, cache_measurement_seconds, [&](uint64_t passes) {
        return seconds_or_nan(private_read_rate(set.bytes_per_thread, passes, 1));
      }));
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
  // The ways of reading the array take turns, as many times as the harness
  // times a cell.
  for (int repetition = 0; repetition < runs_per_round_; ++repetition) {
    for (size_t read = 0; read < settings_.reads.size(); ++read) {
      array_read_samples_[read].push_back(
          array_read_rate(array_, array_bytes_, threads_, settings_.reads[read]).per_second);
    }
  }
}

TeamLimits TeamLimitMeasurement::limits() const { return limits_of_rounds(0, static_cast<size_t>(rounds_)); }

std::vector<TeamLimits> TeamLimitMeasurement::round_limits() const {
  std::vector<TeamLimits> rounds;
  for (size_t round = 0; round < static_cast<size_t>(rounds_); ++round) rounds.push_back(limits_of_rounds(round, 1));
  return rounds;
}

TeamLimits TeamLimitMeasurement::limits_of_rounds(size_t first, size_t count) const {
  // Every round adds the same number of samples to each list.
  const auto runs = static_cast<size_t>(runs_per_round_);
  TeamLimits limits{};
  limits.threads = threads_;
  for (const ElementType type : element_types) {
    limits.types[type_index(type)] = type_limits(wall_samples_[type_index(type)], runs, first, count);
    limits.cpu_time_types[type_index(type)] = type_limits(cpu_time_samples_[type_index(type)], runs, first, count);
  }
  for (size_t level = 0; level < cache_sets_.size(); ++level) {
    const ReadWorkingSet& set = cache_sets_[level];
    limits.reads.push_back({set.level, set.working_set_bytes, set.bytes_per_thread,
                            spread_of(rounds_of(read_samples_[level], cache_repetitions, first, count))});
  }
  // Memory: the way of reading the array with the best reading.
  const uint64_t per_thread = array_bytes_ / static_cast<uint64_t>(threads_);
  ReadLimit memory{"memory", array_bytes_, per_thread, spread_of({})};
  size_t best = 0;
  for (size_t read = 0; read < settings_.reads.size(); ++read) {
    memory.array_reads.push_back(
        {settings_.reads[read].name, spread_of(rounds_of(array_read_samples_[read], runs, first, count))});
    const double reached = memory.array_reads[read].rate.best, best_yet = memory.array_reads[best].rate.best;
    if (reached > best_yet || (std::isnan(best_yet) && !std::isnan(reached))) best = read;
  }
  if (!memory.array_reads.empty()) {
    memory.rate = memory.array_reads[best].rate;
    memory.array_read = memory.array_reads[best].read;
  }
  limits.reads.push_back(memory);
  limits.compute_timing = {settings_.run_seconds, runs_per_round_, static_cast<int>(count), {}};
  for (const ShuffleMix mix : settings_.shuffle_mixes) {
    limits.compute_timing.shuffles_per_addition.push_back(shuffles_per_addition(mix));
  }
  limits.kernel = kernel_;
  return limits;
}
