#include "src/working_array.h"

#include <sys/mman.h>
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
  // Aligned to 2 MiB (which is also 64-byte aligned) and offered to the
  // kernel for transparent huge pages: the walks read up to 16 blocks side
  // by side, and huge pages spare them most TLB misses.
  constexpr uint64_t alignment = 2 * 1024 * 1024;
  const uint64_t bytes = element_count * sizeof(double);
  // aligned_alloc wants a size that is a multiple of the alignment.
  const uint64_t rounded = (bytes + alignment - 1) / alignment * alignment;
  void* array = std::aligned_alloc(alignment, rounded);
  if (array != nullptr) madvise(array, rounded, MADV_HUGEPAGE);  // a hint: failure is harmless
  return static_cast<double*>(array);
}

void release_working_array(double* array) { std::free(array); }
