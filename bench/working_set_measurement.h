// The working-set sweep on this machine: one buffer as large as memory
// allows the sweep, written as far as each size needs just before it is
// read, and read by the team as the walks read the array.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/cache_info.h"
#include "bench/working_set_sweep.h"

// The most the sweep may take: three quarters of what the working memory
// limit leaves beside `reserved_bytes` (a working array already allocated),
// so that the system keeps some to itself.
uint64_t working_set_cap_bytes(uint64_t reserved_bytes);

// The sweep on `threads` threads within cap_bytes. The buffer is released
// before it returns.
WorkingSetSweep measure_working_sets(int threads, const std::vector<CacheLevel>& caches, int logical_cpus,
                                     uint64_t cap_bytes);
