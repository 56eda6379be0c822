// This machine's limits for one team of threads, measured in rounds (one
// before the first sweep, one after each) and summarised over all of them or
// each round on its own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/cache_info.h"
#include "bench/element_type.h"
#include "bench/limit_probes.h"
#include "bench/spread.h"
#include "bench/team_limits.h"

class TeamLimitMeasurement {
 public:
  // `array` (array_bytes bytes, already touched) is read for the memory
  // figure; the cache levels' working sets come from `caches`.
  TeamLimitMeasurement(int threads, const std::vector<CacheLevel>& caches, const double* array,
                       uint64_t array_bytes);

  // One round: a few repetitions of every figure. The first round also
  // finds how long each measurement must run.
  void measure_round();

  // Best, median and worst over every round so far.
  TeamLimits limits() const;

  // The rounds so far, each on its own, in order.
  std::vector<TeamLimits> round_limits() const;

 private:
  int threads_;
  const double* array_;
  uint64_t array_bytes_;
  std::vector<ReadWorkingSet> cache_sets_;
  // Rounds per compute probe and passes per cache level, once found.
  std::map<std::pair<int, int>, uint64_t> probe_rounds_;
  std::vector<uint64_t> cache_passes_;
  // Samples: [type][figure] with figure add, multiply, mix, fma; then one
  // list per cache level and one for memory.
  std::vector<double> compute_samples_[3][4];
  std::vector<std::vector<double>> read_samples_;
  size_t rounds_ = 0;

  double probe(ComputeProbe probe, ElementType type);
  // Over rounds [first, first + count).
  TeamLimits limits_of_rounds(size_t first, size_t count) const;
};
