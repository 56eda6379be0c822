// --size auto: an array that measures memory, chosen from the working-set
// sweep rather than from the cache sizes that the system reports.
#pragma once

#include <cstdint>
#include <string>

#include "bench/working_set_sweep.h"
#include "src/working_array.h"

// Twice the size from which the read is on memory's plateau, so that a
// disturbed minute or a step of the sweep cannot leave the array at its
// edge.
inline constexpr uint64_t auto_size_multiple = 2;

struct AutoArraySize {
  uint64_t units;      // of 8 MiB
  std::string reason;  // why this size, one sentence without the size itself
};

// The size in whole units, at least the sweep's base: twice memory's start
// when the sweep found it, else twice the largest size it read (where the
// read was still falling). Where that does not fit `limit`, the largest
// size that does, if it still holds the base; else the size wanted, which
// the working array's request then refuses as any other size.
AutoArraySize choose_auto_array_size(const WorkingSetSweep& sweep, const MemoryLimit& limit);
