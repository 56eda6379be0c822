// The working array: one 64-byte aligned buffer of doubles for the whole run.
#pragma once

#include <cstdint>

// Doubles in one unit of the size argument.
inline constexpr uint64_t doubles_per_unit = 1024 * 1024;

// Returns the buffer, uninitialised, or nullptr when it cannot be had: the
// allocation fails, or it is larger than the machine's physical memory (the
// kernel may grant such a request and kill the process while it is touched).
double* allocate_working_array(uint64_t element_count);
void release_working_array(double* array);
