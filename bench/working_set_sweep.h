// Where memory starts, found by measuring: the whole team's read bandwidth
// over working sets of growing size, from the L1 to well past every cache
// the system reports, and the plateaus of that curve. A virtual machine's
// vCPUs can sit on several of the host's cache slices, and some processors
// stack cache: the cache an array really reaches can be many times what
// sysfs says, so the size from which the read is memory's is taken from the
// curve, never from the reported sizes.
//
// The sweep itself is logic over a read function, so that recorded curves
// can stand in for the machine (tests/bench/working_set_sweep_test.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/cache_info.h"
#include "bench/spread.h"

// Each constant with what it must satisfy.
struct WorkingSetSweepConstants {
  // Each size at most this many times the last (at most 1.5): fine enough
  // that a level shows as points of its own between its neighbours.
  static constexpr double step_factor = 1.4142135623730951;
  static constexpr double largest_step = 1.5;
  // The curve has settled once it stopped falling over this many steps...
  static constexpr int flat_steps = 2;
  // ...and the size is at least this many times all the last-level cache
  // that the system reports: the reported size may be far below the real.
  static constexpr uint64_t reported_cache_multiple = 16;
  // Where no cache is reported, the sweep still goes at least this far.
  static constexpr uint64_t least_end_bytes = uint64_t{256} << 20;
  // Timed reads per size; their best is the size's figure, their spread
  // part of the noise that the plateaus are judged within.
  static constexpr int repetitions = 5;
  // The tolerance within which two rates are one plateau: this many times
  // the median relative spread of the reads (best - median) / best, and
  // never below least_tolerance, which a quiet host's drift over the
  // sweep's seconds already reaches.
  static constexpr double noise_multiple = 3;
  static constexpr double least_tolerance = 0.05;
  // A plateau of the caches takes at least this many sizes.
  static constexpr size_t least_plateau_points = 2;
};

// What the sweep may do, as the machine gives it.
struct WorkingSetBounds {
  int threads;                      // the whole team
  uint64_t granule_bytes;           // every thread's share is a whole number of these
  uint64_t first_bytes_per_thread;  // the first size's share: within the L1
  uint64_t reported_last_level_bytes;  // all last-level cache the system reports; 0 when none
  uint64_t cap_bytes;               // the largest working set memory allows
};

// Repetitions of timed reads of the buffer's first `bytes` bytes by
// `threads` threads, in bytes per second of the whole team (NaN for a read
// that failed).
using WorkingSetRead = std::function<std::vector<double>(uint64_t bytes, int threads)>;

struct WorkingSetPoint {
  uint64_t bytes;
  Spread rate;
};

struct Plateau {
  std::string name;  // "L1", "L2", ..., "beyond L3" or "memory"
  uint64_t from_bytes;
  uint64_t to_bytes;
  double read_bytes_per_s;  // the median of its sizes' best rates
  bool memory;
};

struct ThreadsRead {
  int threads;
  Spread rate;
};

struct WorkingSetSweep {
  int threads = 0;
  double seconds = 0;  // what the sweep took, by the wall clock
  int repetitions = 0;
  uint64_t cap_bytes = 0;
  bool stopped_at_cap = false;  // the cap ended the sweep before the curve settled
  bool settled = false;         // the read had stopped falling
  uint64_t reported_last_level_bytes = 0;
  double tolerance = 0;  // relative; see WorkingSetSweepConstants
  std::vector<WorkingSetPoint> points;
  std::vector<Plateau> plateaus;  // ascending sizes; memory's last when found
  std::optional<uint64_t> memory_from_bytes;
  uint64_t memory_by_threads_bytes = 0;
  std::vector<ThreadsRead> memory_by_threads;
};

// The next size after `bytes` for a team of `threads`: about step_factor
// times, never more than largest_step times, one granule per thread more at
// least, every share a whole number of granules (from two granules a
// thread, the smallest first size, both bounds hold).
uint64_t next_working_set(uint64_t bytes, int threads, uint64_t granule_bytes);

// The tolerance of a curve's points (WorkingSetSweepConstants).
double sweep_tolerance(const std::vector<WorkingSetPoint>& points);

// Whether the last flat_steps sizes read no slower than the one before
// them, within `tolerance`.
bool read_has_settled(const std::vector<WorkingSetPoint>& points, double tolerance);

// The smallest size from which every later point lies within tolerance of
// memory's level (the median of the last flat_steps + 1 best rates), and
// that level; nothing for fewer than flat_steps + 1 points.
struct MemoryPlateau {
  uint64_t from_bytes;
  double read_bytes_per_s;
};
std::optional<MemoryPlateau> memory_plateau(const std::vector<WorkingSetPoint>& points, double tolerance);

// The plateaus of the caches among the points below `below_bytes`: runs of
// at least least_plateau_points sizes within tolerance of their median,
// each named by the smallest reported level whose whole machine's bytes
// hold its largest size ("beyond L3" where none does) (`caches` as sysfs reports them, on `logical_cpus`).
std::vector<Plateau> cache_plateaus(const std::vector<WorkingSetPoint>& points, uint64_t below_bytes,
                                    double tolerance, const std::vector<CacheLevel>& caches, int logical_cpus);

// The whole sweep: sizes from the first on, each read as `read` does, until
// the curve has settled and the size is at least reported_cache_multiple
// times the reported last-level cache (or least_end_bytes), or the next
// size passes the cap; then the plateaus, and memory's read (the largest
// size) on 1, 2, 4, ... threads up to the team.
WorkingSetSweep sweep_working_sets(const WorkingSetBounds& bounds, const std::vector<CacheLevel>& caches,
                                   int logical_cpus, const WorkingSetRead& read);

// One sentence when the working array is partly served by cache, by the
// sweep when there is one and else by the reported last-level cache (and
// then it says so); empty otherwise.
std::string cache_served_warning(uint64_t array_bytes, const WorkingSetSweep* sweep,
                                 const std::vector<CacheLevel>& caches, int logical_cpus);

// Whether the working array is partly served by cache, by the same rule.
bool array_served_by_cache(uint64_t array_bytes, const WorkingSetSweep* sweep, const std::vector<CacheLevel>& caches,
                           int logical_cpus);

// The sentences that the sweep itself gives rise to: it stopped at the cap,
// or never settled.
std::vector<std::string> sweep_warnings(const WorkingSetSweep& sweep);
