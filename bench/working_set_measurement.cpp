#include "bench/working_set_measurement.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bench/limit_probes.h"
#include "src/static_share.h"
#include "src/working_array.h"

namespace {

// A timed read runs at least this long: long enough to dwarf starting the
// team at the smallest sizes, short enough that the whole sweep takes
// seconds.
constexpr double least_read_seconds = 0.005;
constexpr uint64_t most_passes = uint64_t{1} << 20;

// The sweep's buffer, written up to `written_` so far: a page that was never
// written would read the kernel's shared zero page, at a cache's rate.
class SweepBuffer {
 public:
  explicit SweepBuffer(uint64_t cap_bytes)
      : bytes_(cap_bytes / read_granule_bytes * read_granule_bytes),
        buffer_(allocate_working_array(bytes_ / sizeof(double), working_memory_limit())) {}
  ~SweepBuffer() {
    if (buffer_ != nullptr) release_working_array(buffer_);
  }
  SweepBuffer(const SweepBuffer&) = delete;
  SweepBuffer& operator=(const SweepBuffer&) = delete;

  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(buffer_); }

  // Writes [written, bytes) on `threads` threads, each the part of it that
  // lies in its share of the first `bytes`, so that its pages sit on the
  // memory node of the thread that reads them.
  bool write_up_to(uint64_t bytes, int threads) {
    if (buffer_ == nullptr || bytes > bytes_) return false;
    if (bytes <= written_) return true;
    auto* const base = reinterpret_cast<uint8_t*>(buffer_);
    const uint64_t granules = bytes / read_granule_bytes, from = written_;
#pragma omp parallel num_threads(threads)
    {
      const Share share = static_share(granules, omp_get_thread_num(), threads);
      const uint64_t begin = std::max(share.begin * read_granule_bytes, from);
      const uint64_t end = share.end * read_granule_bytes;
      if (end > begin) std::memset(base + begin, 1, end - begin);
    }
    written_ = bytes;
    return true;
  }

 private:
  uint64_t bytes_;
  double* buffer_;
  uint64_t written_ = 0;
};

}  // namespace

uint64_t working_set_cap_bytes(uint64_t reserved_bytes) {
  const MemoryLimit limit = working_memory_limit();
  const uint64_t left = limit.bytes > reserved_bytes ? limit.bytes - reserved_bytes : 0;
  return left / 4 * 3;
}

WorkingSetSweep measure_working_sets(int threads, const std::vector<CacheLevel>& caches, int logical_cpus,
                                     uint64_t cap_bytes) {
  SweepBuffer buffer(cap_bytes);
  const auto read = [&](uint64_t bytes, int team) {
    const double none = std::nan("");
    std::vector<double> rates(WorkingSetSweepConstants::repetitions, none);
    if (!buffer.write_up_to(bytes, team)) return rates;
    // Untimed reads bring the size into whatever holds it and find how many
    // passes make a timed read long enough: at the smallest sizes one pass
    // takes less than starting the team.
    uint64_t count = 1;
    double seconds = shared_read_rate(buffer.data(), bytes, count, team).seconds;
    while (seconds < least_read_seconds && count < most_passes) {
      const double factor = std::max(2.0, 1.2 * least_read_seconds / std::max(seconds, 1e-9));
      count = std::min(most_passes, static_cast<uint64_t>(std::ceil(static_cast<double>(count) * factor)));
      seconds = shared_read_rate(buffer.data(), bytes, count, team).seconds;
    }
    for (double& rate : rates) rate = shared_read_rate(buffer.data(), bytes, count, team).per_second;
    return rates;
  };
  // Within the L1: half of the smallest level's per-thread share (smaller
  // reads are held back by each pass's own overhead, not by the L1).
  uint64_t first_per_thread = 16 * 1024;
  if (!caches.empty()) {
    const CacheLevel& first = caches.front();
    first_per_thread = std::max(first.bytes / 2 / std::max<uint64_t>(first.shared_by_cpus, 1), read_granule_bytes);
  }
  const WorkingSetBounds bounds{threads, read_granule_bytes, first_per_thread,
                                last_level_cache_bytes(caches, logical_cpus), cap_bytes};
  return sweep_working_sets(bounds, caches, logical_cpus, read);
}
