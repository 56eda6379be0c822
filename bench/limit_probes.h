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

// What one probe measured: its rate (operations or bytes per second) and the
// seconds that its timed part took.
//
// The arithmetic and the cache reads run on resources of each core: their
// rate is the sum of every thread's rate over its own CPU time, so that
// another process taking a CPU for a while lowers them little (a team waits
// for its slowest thread, and its wall time would count the pause). Memory
// is shared by all cores: the array's read is timed by the wall clock.
struct ProbeResult {
  double per_second;
  double seconds;
};

// `rounds` rounds of the probe on `threads` threads, in operations per
// second; NaN for a probe that this type or target lacks (integer multiply-adds, and
// multiply-adds on targets without them).
ProbeResult compute_probe_rate(ComputeProbe probe, ElementType type, uint64_t rounds, int threads);

// `threads` threads, each reading a buffer of its own of bytes_per_thread
// bytes `passes` times after one untimed pass, in bytes per second; NaN when
// a buffer cannot be had.
ProbeResult private_read_rate(uint64_t bytes_per_thread, uint64_t passes, int threads);

// `threads` threads reading `bytes` bytes of the array once, each a
// contiguous share as the walks' static schedule splits it, in bytes per
// second.
ProbeResult array_read_rate(const double* array, uint64_t bytes, int threads);

// Buffers of private_read_rate are whole multiples of this many bytes.
inline constexpr uint64_t read_granule_bytes = 4096;
