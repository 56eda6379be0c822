// What this machine can do at most, measured on all threads: the rate of
// separate multiplies and adds, and the bandwidth of reading an array.
#pragma once

#include <cstdint>

struct MachineLimits {
  double float_ops_per_s;    // single-precision multiplies plus adds
  double double_ops_per_s;   // double-precision multiplies plus adds
  double integer_ops_per_s;  // 32-bit integer multiplies plus adds
  double read_bytes_per_s;   // reading an array of the report's size
};

// Best of `tries` for each limit, on `threads` threads and the best SIMD
// target of this machine. `array` holds element_count doubles; it is only read.
MachineLimits measure_machine_limits(const double* array, uint64_t element_count, int threads,
                                     int tries);

// The name of the SIMD target that the measurements run on.
const char* best_target_name();
