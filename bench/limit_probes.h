// Probes of this machine's limits, run on the SIMD target that the sweep
// chooses: arithmetic rates of independent chains, and read bandwidths.
#pragma once

#include <cstdint>

#include "bench/element_type.h"

// The arithmetic a compute probe runs: chains of one kind of operation, or of
// two kinds side by side.
enum class ComputeProbe {
  add,         // plain additions
  add_on_fma,  // additions as x * 1 + y on the multiply-add units (floating types)
  add_both,    // half plain, half as x * 1 + y (floating types)
  multiply,    // multiplications (32-bit low products for int32)
  mix,         // separate multiplications and additions, as many of each
  fma,         // fused multiply-adds, counted as two operations (floating types)
};

// Operations per second of `rounds` rounds of the probe on `threads` threads;
// NaN for a probe that this type or target lacks (integer multiply-adds, and
// multiply-adds on targets without them).
double compute_probe_rate(ComputeProbe probe, ElementType type, uint64_t rounds, int threads);

// Bytes per second of `threads` threads, each reading a buffer of its own of
// bytes_per_thread bytes `passes` times after one untimed pass; NaN when a
// buffer cannot be had.
double private_read_rate(uint64_t bytes_per_thread, uint64_t passes, int threads);

// Bytes per second of `threads` threads reading `bytes` bytes of the array
// once, each a contiguous share, as the walks' static schedule splits it.
double array_read_rate(const double* array, uint64_t bytes, int threads);

// Buffers of private_read_rate are whole multiples of this many bytes.
inline constexpr uint64_t read_granule_bytes = 4096;
