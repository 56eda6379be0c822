// The limits measured for one team of threads, summarised over the
// measurements before, between and after the sweeps.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/spread.h"

// Operations per second of one element type.
struct TypeLimits {
  Spread add;       // additions alone, on whichever units run them fastest
  Spread multiply;  // multiplications alone
  Spread mix;       // separate multiplications and additions, as many of each
  Spread fma;       // fused multiply-adds, two operations each; NaN for int32
};

// The non-fused ceiling of a type: the best of additions alone,
// multiplications alone and the even mix.
inline double best_compute_rate(const TypeLimits& limits) {
  return std::fmax(std::fmax(limits.add.best, limits.multiply.best), limits.mix.best);
}

struct ReadLimit {
  std::string level;           // "L1", "L2", ..., "memory"
  uint64_t working_set_bytes;  // one instance of the level; the array for memory
  uint64_t bytes_per_thread;   // what each thread reads
  Spread rate;                 // bytes per second of the whole team
};

struct TeamLimits {
  int threads;
  TypeLimits types[3];          // float, double, int32
  std::vector<ReadLimit> reads;  // ascending working sets, memory last
};
