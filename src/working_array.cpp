#include "src/working_array.h"

#include <unistd.h>

#include <cstdlib>

namespace {

uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return UINT64_MAX;  // unknown: let malloc decide
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

}  // namespace

double* allocate_working_array(uint64_t element_count) {
  if (element_count > physical_memory_bytes() / sizeof(double)) return nullptr;
  constexpr uint64_t alignment = 64;
  const uint64_t bytes = element_count * sizeof(double);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const uint64_t rounded = (bytes + alignment - 1) / alignment * alignment;
  return static_cast<double*>(std::aligned_alloc(alignment, rounded));
}

void release_working_array(double* array) { std::free(array); }
