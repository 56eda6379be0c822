#include "src/working_array.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Aligned to 2 MiB (which is also 64-byte aligned) and offered to the kernel
// for transparent huge pages: the walks read up to 16 blocks side by side,
// and huge pages spare them most TLB misses.
constexpr uint64_t alignment = 2 * 1024 * 1024;

uint64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return UINT64_MAX;  // unknown: let malloc decide
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
}

// aligned_alloc wants a size that is a multiple of the alignment.
uint64_t rounded_bytes(uint64_t element_count) {
  const uint64_t bytes = element_count * sizeof(double);
  return (bytes + alignment - 1) / alignment * alignment;
}

}  // namespace

std::optional<uint64_t> available_memory_bytes(const char* path) {
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return std::nullopt;
  std::optional<uint64_t> bytes;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    uint64_t kibibytes = 0;
    // "MemAvailable:   23741234 kB"
    if (std::sscanf(line, "MemAvailable: %" SCNu64 " kB", &kibibytes) == 1) {
      bytes = kibibytes <= UINT64_MAX / 1024 ? kibibytes * 1024 : UINT64_MAX;
      break;
    }
  }
  std::fclose(file);
  return bytes;
}

MemoryLimit working_memory_limit() {
  const char* path = std::getenv(meminfo_environment_variable);
  if (path == nullptr || *path == '\0') path = "/proc/meminfo";
  const uint64_t physical = physical_memory_bytes();
  const std::optional<uint64_t> available = available_memory_bytes(path);
  if (!available || *available >= physical) return {physical, false};
  return {*available, true};
}

bool fits_memory_limit(uint64_t element_count, const MemoryLimit& limit) {
  // The array is allocated in whole 2 MiB pages; compared so that nothing
  // can overflow.
  if (element_count > limit.bytes / sizeof(double)) return false;
  return element_count * sizeof(double) <= limit.bytes / alignment * alignment;
}

double* allocate_working_array(uint64_t element_count, const MemoryLimit& limit) {
  if (!fits_memory_limit(element_count, limit)) return nullptr;
  const uint64_t rounded = rounded_bytes(element_count);
  void* array = std::aligned_alloc(alignment, rounded);
  if (array != nullptr) madvise(array, rounded, MADV_HUGEPAGE);  // a hint: failure is harmless
  return static_cast<double*>(array);
}

void release_working_array(double* array) { std::free(array); }
