// The line that refuses a working array: its size, where the size came from
// and why it cannot be had, so that a wrapped argument or a huge default is
// plain to see.
#pragma once

#include <cstdint>
#include <string>

#include "src/working_array.h"

// The size asked for, in units of 1024 * 1024 doubles (8MB).
struct ArraySize {
  uint64_t units;
  // The size argument as typed; nullptr when the size is the default.
  const char* argument;
  // The thread count that the default is 4 times.
  int threads;
};

// The default size: 4 units per thread, computed in 64 bits so that no
// thread count wraps it.
inline uint64_t default_array_units(int threads) { return 4 * static_cast<uint64_t>(threads); }

enum class ArrayRefusal {
  // More units than the 32-bit size holds (only a default can get there).
  beyond_size_range,
  // Larger than the memory limit.
  beyond_memory_limit,
  // Within the limit, but the allocation failed.
  allocation_failed,
};

// "Cannot allocate <N>MB of working memory (<origin>; <reason>)", without
// a newline.
std::string array_refusal_line(const ArraySize& size, ArrayRefusal why, const MemoryLimit& limit);

// The working array of `size`, uninitialised, or nullptr and the line that
// says why it cannot be had. The size and the memory limit are checked
// before anything is allocated or touched.
struct WorkingArrayRequest {
  double* array;
  std::string refusal;  // empty when array is not nullptr
};
WorkingArrayRequest request_working_array(const ArraySize& size);
