/*
 * Builds a curve of read rate against working-set size and judges from it where the caches end and
 * memory begins. sweep_working_sets drives the rest: it reads a size, derives the tolerance anew
 * from the points so far, and steps up until the rate is flat or until the cap or a failed read
 * stops it. Memory's plateau is sought first, because its start bounds the points that
 * cache_plateaus may split into runs. Points must stay in ascending order of size, since the
 * judging functions work on the curve's tail or on a prefix of it. The remaining functions judge
 * an array against a finished sweep and word the warnings.
 */
#include "bench/working_set_sweep.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "bench/byte_size.h"
#include "bench/text_format.h"

namespace {

using Constants = WorkingSetSweepConstants;

double median_of(std::vector<double> values) { return spread_of(std::move(values)).median; }

// The tolerance is relative to level, not to rate, so the two arguments can't be swapped. A NaN
// rate compares false and is never within.
bool within(double rate, double level, double tolerance) { return std::fabs(rate - level) <= tolerance * level; }

// The first level that holds to_bytes wins, so caches must be ordered smallest first; the "beyond"
// name takes the last entry as the largest for the same reason.
std::string plateau_name(uint64_t to_bytes, const std::vector<CacheLevel>& caches, int logical_cpus) {
  for (const CacheLevel& cache : caches) {
    if (to_bytes <= machine_cache_bytes(cache, logical_cpus)) return format("L%d", cache.level);
  }
  return caches.empty() ? std::string("cache") : format("beyond L%d", caches.back().level);
}

}  // namespace

// Works in whole granules per thread, so every size divides evenly among the team: from 2 granules
// the shares go 3, 4, 6, 8, 11, 16. The final max guarantees growth where rounding would stand
// still: 1 granule times 1.41 rounds back to 1, and without it the sweep would never end.
uint64_t next_working_set(uint64_t bytes, int threads, uint64_t granule_bytes) {
  const uint64_t team = static_cast<uint64_t>(std::max(threads, 1));
  const uint64_t granules = std::max<uint64_t>(bytes / team / granule_bytes, 1);
  const auto rounded = static_cast<uint64_t>(std::llround(static_cast<double>(granules) * Constants::step_factor));
  const auto largest = static_cast<uint64_t>(static_cast<double>(granules) * Constants::largest_step);
  return std::max(std::min(rounded, largest), granules + 1) * granule_bytes * team;
}

double sweep_tolerance(const std::vector<WorkingSetPoint>& points) {
  std::vector<double> spreads;
  for (const WorkingSetPoint& point : points) {
    // Skips points with no positive best rate, which would divide by zero or carry NaN into the
    // median.
    if (point.rate.best > 0) spreads.push_back((point.rate.best - point.rate.median) / point.rate.best);
  }
  const double noise = spreads.empty() ? 0.0 : median_of(spreads);
  // With a median spread of 0.02 the tolerance is 3 * 0.02 = 0.06; with 0.01 the product 0.03
  // gives way to the floor of 0.05.
  return std::max(Constants::least_tolerance, Constants::noise_multiple * noise);
}

bool read_has_settled(const std::vector<WorkingSetPoint>& points, double tolerance) {
  const size_t steps = Constants::flat_steps;
  if (points.size() < steps + 1) return false;
  // The one reference for all later steps: they are compared with this rate, not with each other,
  // so a slow slide can't pass as a series of small steps. At a tolerance of 0.05 and a rate of 20
  // here, both following points must reach 19. The size check above keeps the unsigned index from
  // wrapping.
  const double before = points[points.size() - steps - 1].rate.best;
  for (size_t i = points.size() - steps; i < points.size(); ++i) {
    // Written as a negated >= so that a NaN rate counts as not settled. A rising rate passes.
    if (!(points[i].rate.best >= before * (1 - tolerance))) return false;
  }
  return true;
}

// Takes the level from the tail, then extends it back towards smaller sizes. For best rates 100,
// 40, 21, 20, 20.5 and a tolerance of 0.05 the level is 20.5 and the bound 21.525: the walk passes
// 21, stops at 40, and the plateau starts at the third size.
std::optional<MemoryPlateau> memory_plateau(const std::vector<WorkingSetPoint>& points, double tolerance) {
  const size_t last = Constants::flat_steps + 1;
  if (points.size() < last) return std::nullopt;
  std::vector<double> tail;
  for (size_t i = points.size() - last; i < points.size(); ++i) tail.push_back(points[i].rate.best);
  const double level = median_of(tail);
  // Back from the largest size while the points stay on the level; a point
  // below it is a disturbed read of memory, not a cache.
  size_t first = points.size();
  while (first > 0 && points[first - 1].rate.best <= level * (1 + tolerance)) --first;
  // Happens when the read sped up at the end: rates 20, 20, 22 have the level 20 and the bound 21,
  // which 22 exceeds.
  if (first == points.size()) return std::nullopt;  // the last point itself is off its level
  return MemoryPlateau{points[first].bytes, level};
}

std::vector<Plateau> cache_plateaus(const std::vector<WorkingSetPoint>& points, uint64_t below_bytes,
                                    double tolerance, const std::vector<CacheLevel>& caches, int logical_cpus) {
  std::vector<Plateau> plateaus;
  size_t count = 0;
  while (count < points.size() && points[count].bytes < below_bytes) ++count;
  // Greedy runs: each point is tested against the median of the run so far, and the first that
  // misses starts the next run. At a tolerance of 0.05 the rates 100, 98, 70, 50, 49 give two
  // plateaus, and the lone 70, a point on the slope between them, is dropped.
  for (size_t first = 0; first < count;) {
    std::vector<double> rates{points[first].rate.best};
    size_t end = first + 1;
    while (end < count && within(points[end].rate.best, median_of(rates), tolerance)) {
      rates.push_back(points[end].rate.best);
      ++end;
    }
    if (rates.size() >= Constants::least_plateau_points) {
      plateaus.push_back({plateau_name(points[end - 1].bytes, caches, logical_cpus), points[first].bytes,
                          points[end - 1].bytes, median_of(rates), false});
    }
    first = end;
  }
  return plateaus;
}

WorkingSetSweep sweep_working_sets(const WorkingSetBounds& bounds, const std::vector<CacheLevel>& caches,
                                   int logical_cpus, const WorkingSetRead& read) {
  const auto start = std::chrono::steady_clock::now();
  WorkingSetSweep sweep;
  sweep.threads = bounds.threads;
  sweep.repetitions = Constants::repetitions;
  sweep.cap_bytes = bounds.cap_bytes;
  sweep.reported_last_level_bytes = bounds.reported_last_level_bytes;
  const uint64_t team = static_cast<uint64_t>(std::max(bounds.threads, 1));
  // With 32 MiB reported the sweep must reach 512 MiB before a flat curve may end it. Otherwise a
  // flat stretch inside a large cache would pass for memory.
  const uint64_t least_end = bounds.reported_last_level_bytes > 0
                                 ? Constants::reported_cache_multiple * bounds.reported_last_level_bytes
                                 : Constants::least_end_bytes;
  uint64_t bytes =
      std::max<uint64_t>(bounds.first_bytes_per_thread / bounds.granule_bytes, 2) * bounds.granule_bytes * team;
  // The cap is checked before the read, so no size above it is ever requested. A size that fails
  // is not added to the points, which keeps NaN out of the tolerance and the plateaus.
  while (true) {
    if (bytes > bounds.cap_bytes) {
      sweep.stopped_at_cap = true;
      break;
    }
    const Spread rate = spread_of(read(bytes, bounds.threads));
    if (std::isnan(rate.best)) {  // no buffer this large could be had: as the cap
      sweep.stopped_at_cap = true;
      break;
    }
    sweep.points.push_back({bytes, rate});
    // Must follow the push and precede the settling test: the noise estimate covers the new point
    // too, so the tolerance may move with every size.
    sweep.tolerance = sweep_tolerance(sweep.points);
    if (bytes >= least_end && read_has_settled(sweep.points, sweep.tolerance)) break;
    bytes = next_working_set(bytes, bounds.threads, bounds.granule_bytes);
  }
  // Computed again because the loop can also end at the cap or on a failed read; with no points it
  // is false.
  sweep.settled = read_has_settled(sweep.points, sweep.tolerance);
  // At the cap the curve may be flat only for a while: memory's plateau is
  // found only where the sweep also went past the reported caches.
  const bool far_enough = !sweep.points.empty() && sweep.points.back().bytes >= least_end;
  std::optional<MemoryPlateau> memory;
  if (sweep.settled && far_enough) memory = memory_plateau(sweep.points, sweep.tolerance);
  // Without a memory plateau every point is open to cache_plateaus, so even the slowest stretch is
  // then named after a cache.
  const uint64_t below = memory ? memory->from_bytes : UINT64_MAX;
  sweep.plateaus = cache_plateaus(sweep.points, below, sweep.tolerance, caches, logical_cpus);
  if (memory) {
    sweep.memory_from_bytes = memory->from_bytes;
    sweep.plateaus.push_back({"memory", memory->from_bytes, sweep.points.back().bytes, memory->read_bytes_per_s, true});
  }
  if (!sweep.points.empty()) {
    sweep.memory_by_threads_bytes = sweep.points.back().bytes;
    // Doubles the team but clips it to the full one, which is read last: 6 threads give 1, 2, 4,
    // 6. With the reader of measure_working_sets the pages were already written by the whole team,
    // so smaller teams read them where that team placed them.
    for (int threads = 1;; threads *= 2) {
      const int team_now = std::min(threads, bounds.threads);
      sweep.memory_by_threads.push_back({team_now, spread_of(read(sweep.memory_by_threads_bytes, team_now))});
      if (team_now == bounds.threads) break;
    }
  }
  sweep.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return sweep;
}

// A measured curve takes precedence over the reported sizes. Each comparison is strict: with 32
// MiB reported and no sweep, an array of 100 MiB counts as cache-served and one of 128 MiB does
// not.
bool array_served_by_cache(uint64_t array_bytes, const WorkingSetSweep* sweep, const std::vector<CacheLevel>& caches,
                           int logical_cpus) {
  if (sweep != nullptr && !sweep->points.empty()) {
    if (sweep->memory_from_bytes) return array_bytes < *sweep->memory_from_bytes;
    return array_bytes < sweep->points.back().bytes;
  }
  const uint64_t last_level = last_level_cache_bytes(caches, logical_cpus);
  return last_level != 0 && array_bytes < 4 * last_level;
}

std::string cache_served_warning(uint64_t array_bytes, const WorkingSetSweep* sweep,
                                 const std::vector<CacheLevel>& caches, int logical_cpus) {
  if (!array_served_by_cache(array_bytes, sweep, caches, logical_cpus)) return "";
  const std::string array = readable_bytes(array_bytes);
  if (sweep != nullptr && !sweep->points.empty()) {
    if (sweep->memory_from_bytes) {
      return format("The working array (%s) is below the %s from which the working-set sweep found the read on "
                    "memory's plateau: the array is partly served by cache, and its \"memory\" figures are the "
                    "cache-served read of this array.",
                    array.c_str(), approximate_bytes(*sweep->memory_from_bytes).c_str());
    }
    return format("The working array (%s) is below %s, where the working-set sweep's read was still falling: the "
                  "array is partly served by cache.",
                  array.c_str(), approximate_bytes(sweep->points.back().bytes).c_str());
  }
  // Reached only with a nonzero last level, since array_served_by_cache answers false for 0 when
  // there is no sweep.
  const uint64_t last_level = last_level_cache_bytes(caches, logical_cpus);
  return format("The working array (%s) is smaller than four times the last-level cache that the system reports "
                "(%s of L%d in all; no working-set sweep was measured): the array is partly served by cache.",
                array.c_str(), readable_bytes(last_level).c_str(), caches.back().level);
}

std::vector<std::string> sweep_warnings(const WorkingSetSweep& sweep) {
  // Must come first: the sentence below reads points.back(), which an empty curve doesn't have.
  if (sweep.points.empty()) {
    return {format("The working-set sweep could not read even its first size within the %s that memory allows it.",
                   approximate_bytes(sweep.cap_bytes).c_str())};
  }
  if (sweep.memory_from_bytes) return {};
  const std::string why = !sweep.settled ? "with the read still falling"
                                         : format("before %llu times the last-level cache that the system reports",
                                                  static_cast<unsigned long long>(
                                                      WorkingSetSweepConstants::reported_cache_multiple));
  return {format("The working-set sweep stopped at %s, %s, %s: memory's plateau was not found, and every array "
                 "below that size may be partly served by cache.",
                 approximate_bytes(sweep.points.back().bytes).c_str(),
                 sweep.stopped_at_cap ? "the most that the memory available allows it" : "its last size",
                 why.c_str())};
}
