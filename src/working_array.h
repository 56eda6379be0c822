// The working array: one 64-byte aligned buffer of doubles for the whole run.
#pragma once

#include <cstdint>
#include <optional>

// Doubles in one unit of the size argument.
inline constexpr uint64_t doubles_per_unit = 1024 * 1024;
// Bytes in one unit, and megabytes (MiB): 8.
inline constexpr uint64_t bytes_per_unit = doubles_per_unit * sizeof(double);
inline constexpr uint64_t megabytes_per_unit = bytes_per_unit / (1024 * 1024);

// Names the meminfo file read for the available memory; unset or empty means
// /proc/meminfo. Lets tests set a limit below the machine's real memory.
inline constexpr const char* meminfo_environment_variable = "KORVANTA_MEMINFO";

// The most memory a working array may take now.
struct MemoryLimit {
  uint64_t bytes;
  // True: the kernel's estimate of the memory available now (MemAvailable,
  // which counts reclaimable caches). False: the physical memory, which is
  // the limit when no estimate can be read or the estimate is larger.
  bool from_available_estimate;
};

// The smaller of the estimate in the meminfo file and the physical memory.
MemoryLimit working_memory_limit();

// MemAvailable in bytes from the meminfo text at `path`; none when the file
// or the line is missing (kernels before 3.14 lack it).
std::optional<uint64_t> available_memory_bytes(const char* path);

// Whether an array of element_count doubles, as allocated, stays within
// `limit`. A larger one is refused before anything is touched: the kernel may
// grant it and then stall the machine, or kill the process, while it is
// filled.
bool fits_memory_limit(uint64_t element_count, const MemoryLimit& limit);

// Returns the buffer, uninitialised, or nullptr when it cannot be had: it does
// not fit `limit`, or the allocation fails.
double* allocate_working_array(uint64_t element_count, const MemoryLimit& limit);
void release_working_array(double* array);
