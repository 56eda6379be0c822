// This machine's limits for one team of threads, measured in rounds (one
// before the sweep, one after) and summarised over all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/cache_info.h"
#include "bench/element_type.h"
#include "bench/limit_probes.h"
#include "bench/probe_settings.h"
#include "bench/spread.h"
#include "bench/team_limits.h"

class TeamLimitMeasurement {
 public:
  // `array` (array_bytes bytes, already touched) is read for the memory
  // figure; the cache levels' working sets come from `caches`. The probe
  // settings come from the environment (checked before, see
  // probe_settings_from_environment).
  TeamLimitMeasurement(int threads, const std::vector<CacheLevel>& caches, const double* array,
                       uint64_t array_bytes);

  // One round: every figure as many times as the harness times a cell on
  // this team (19 on the whole team, 9 on half of it). The first round also
  // finds how long each measurement must run.
  void measure_round();

  // Best, median and worst over every round so far.
  TeamLimits limits() const;

  // The rounds so far, each on its own, in order.
  std::vector<TeamLimits> round_limits() const;

 private:
  static constexpr int figures = 6;  // add, multiply, mix, fma, shuffle, add_shuffle_mix

  int threads_;
  const double* array_;
  uint64_t array_bytes_;
  ProbeSettings settings_;
  int runs_per_round_;
  int rounds_ = 0;
  KernelWork kernel_;
  std::vector<ReadWorkingSet> cache_sets_;
  // Rounds per compute probe and passes per cache level, once found.
  std::map<std::pair<int, int>, uint64_t> probe_rounds_;
  std::vector<uint64_t> cache_passes_;
  // Samples: [type][figure], by the wall clock and by CPU time; one list
  // per cache level; one per way of reading the array.
  std::vector<double> wall_samples_[3][figures];
  std::vector<double> cpu_time_samples_[3][figures];
  std::vector<std::vector<double>> read_samples_;
  std::vector<std::vector<double>> array_read_samples_;

  ComputeProbeResult probe(ComputeProbe probe, ElementType type);
  // Over rounds [first, first + count).
  TeamLimits limits_of_rounds(size_t first, size_t count) const;
};
