// Probes of this machine's limits, run on the SIMD target that the sweep
// chooses: arithmetic rates of independent chains (compute_probes.cpp), and
// read bandwidths (read_probes.cpp).
#pragma once

#include <cstdint>

#include "bench/element_type.h"
#include "bench/kernel_work.h"
#include "bench/probe_settings.h"

// The arithmetic a compute probe runs: chains of one kind of operation, or of
// two kinds side by side.
enum class ComputeProbe {
  add,         // plain additions
  add_on_fma,  // additions as x * 1 + y on the multiply-add units (floating types)
  add_both,    // half plain, half as x * 1 + y (floating types)
  multiply,    // multiplications (32-bit low products for int32)
  mix,         // separate multiplications and additions, as many of each
  fma,         // fused multiply-adds, counted as two operations (floating types)
  // The two-input shuffles of the transposes on this target, in their
  // proportion (floating types; see transpose-inl.h), one operation per
  // vector lane.
  shuffle,
  // Those shuffles side by side with additions (half of them as x * 1 + y
  // where there are multiply-add units), one shuffle per five additions,
  // per two, or as many of each (ShuffleMix).
  add_shuffle_few,
  add_shuffle_half,
  add_shuffle_even,
};

constexpr ComputeProbe add_shuffle_probe(ShuffleMix mix) {
  return mix == ShuffleMix::few    ? ComputeProbe::add_shuffle_few
         : mix == ShuffleMix::half ? ComputeProbe::add_shuffle_half
                                   : ComputeProbe::add_shuffle_even;
}

// What one probe measured: its rate (operations or bytes per second) and the
// seconds that its timed part took.
//
// The cache reads run on resources of each core: their rate is the sum of
// every thread's rate over its own CPU time, so that another process taking
// a CPU for a while lowers them little. Memory is shared by all cores: the
// array's read is timed by the wall clock.
struct ProbeResult {
  double per_second;
  double seconds;
};

// A compute probe on a team: its rate by the wall clock, as the harness
// times a cell (the team's operations over the time from its start to its
// last thread's end), and the sum of every thread's rate over its own CPU
// time; `thread_seconds` is the longest of the threads' CPU times.
struct ComputeProbeResult {
  double wall_per_second;
  double cpu_time_per_second;
  double thread_seconds;
};

// `rounds` rounds of the probe on `threads` threads, in operations per
// second; NaN for a probe that this type or target lacks (integer
// multiply-adds and shuffles, multiply-adds on targets without them,
// shuffles of one-lane vectors).
ComputeProbeResult compute_probe_rate(ComputeProbe probe, ElementType type, uint64_t rounds, int threads);

// The work of the kernels on the target that dispatched code runs on now:
// the transposes' shuffles and the rewrites of the tuning table.
KernelWork dispatched_kernel_work();

// `threads` threads, each reading a buffer of its own of bytes_per_thread
// bytes `passes` times after one untimed pass, in bytes per second; NaN when
// a buffer cannot be had.
ProbeResult private_read_rate(uint64_t bytes_per_thread, uint64_t passes, int threads);

// `threads` threads reading `bytes` bytes of the array once, each its share
// as the walks' static schedule splits the float view's groups of blocks,
// the way `read` says, in bytes per second by the wall clock.
ProbeResult array_read_rate(const double* array, uint64_t bytes, int threads, const ArrayRead& read);

// `threads` threads each reading its share of the first `bytes` bytes of
// `buffer` (64-byte aligned; whole read_granule_bytes per thread, the first
// bytes / read_granule_bytes % threads threads one granule more) `passes`
// times, in bytes per second of the whole team by the wall clock: the
// working-set sweep's read, one buffer shared out as the walks share the
// array.
ProbeResult shared_read_rate(const uint8_t* buffer, uint64_t bytes, uint64_t passes, int threads);

// Buffers of private_read_rate are whole multiples of this many bytes.
inline constexpr uint64_t read_granule_bytes = 4096;
