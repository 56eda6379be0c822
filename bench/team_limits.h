// The limits measured for one team of threads, summarised over the
// measurements before, between and after the sweeps.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/kernel_work.h"
#include "bench/spread.h"

// Operations per second of one element type.
struct TypeLimits {
  Spread add;       // additions alone, on whichever units run them fastest
  Spread multiply;  // multiplications alone
  Spread mix;       // separate multiplications and additions, as many of each
  Spread fma;       // fused multiply-adds, two operations each; NaN for int32
  // The transposes' kind of two-input shuffles, one operation per vector
  // lane, alone and side by side with additions; NaN for int32 and where
  // vectors have one lane.
  Spread shuffle{NAN, NAN, NAN};
  Spread add_shuffle_mix{NAN, NAN, NAN};
};

// The non-fused ceiling of a type: the best of additions alone,
// multiplications alone and the even mix.
inline double best_compute_rate(const TypeLimits& limits) {
  return std::fmax(std::fmax(limits.add.best, limits.multiply.best), limits.mix.best);
}

// One way of reading the working array and what it reached.
struct ArrayReadRate {
  std::string read;  // as KORVANTA_BENCH_READ names it
  Spread rate;
};

struct ReadLimit {
  std::string level;           // "L1", "L2", ..., "memory"
  uint64_t working_set_bytes;  // one instance of the level; the array for memory
  uint64_t bytes_per_thread;   // what each thread reads
  Spread rate;                 // bytes per second of the whole team
  // Memory only: every way of reading the array that was measured, and the
  // one whose best reading is `rate` (the best of them all).
  std::vector<ArrayReadRate> array_reads = {};
  std::string array_read = "";
};

// How the compute figures were timed: each a run of about run_seconds on
// the whole team, timed by the wall clock as the harness times a cell,
// runs_per_round times in each of `rounds` rounds.
struct ComputeTiming {
  double run_seconds = 0;
  int runs_per_round = 0;
  int rounds = 0;
  // The proportions of the probes of both side by side, whose best is the
  // figure of additions with shuffles.
  std::vector<double> shuffles_per_addition = {};
};

struct TeamLimits {
  int threads;
  TypeLimits types[3];          // float, double, int32; by the wall clock
  std::vector<ReadLimit> reads;  // ascending working sets, memory last
  // The same compute figures, each thread's rate over its own CPU time
  // summed (what another process's pauses lower little).
  TypeLimits cpu_time_types[3] = {};
  ComputeTiming compute_timing = {};
  KernelWork kernel = {};  // of the target the limits were measured on
};
