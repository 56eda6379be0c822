// The read probes: a buffer of each thread's own, one buffer shared out as
// the walks share the array, and the array read as the walks read it; each
// compiled once per SIMD target.
#include <omp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "bench/limit_probes.h"
#include "bench/team_timing.h"
#include "src/kernel_arithmetic.h"
#include "src/static_share.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/read_probes.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "bench/probe_vectors-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta_bench {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Sum of `bytes` bytes from `words` (a multiple of read_granule_bytes, 64-byte
// aligned), eight vectors per step: integer additions keep up with any load
// rate, so the loads alone set the pace.
HWY_INLINE uint32_t read_sum(const uint32_t* words, uint64_t bytes) {
  const hn::ScalableTag<uint32_t> d;
  using V = hn::Vec<decltype(d)>;
  const size_t lanes = hn::Lanes(d);
  const uint64_t count = bytes / sizeof(uint32_t);
  V s0 = hn::Zero(d), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
  for (uint64_t i = 0; i < count; i += 8 * lanes) {
    const uint32_t* p = words + i;
    s0 = hn::Add(s0, hn::Load(d, p));
    s1 = hn::Add(s1, hn::Load(d, p + lanes));
    s2 = hn::Add(s2, hn::Load(d, p + 2 * lanes));
    s3 = hn::Add(s3, hn::Load(d, p + 3 * lanes));
    s4 = hn::Add(s4, hn::Load(d, p + 4 * lanes));
    s5 = hn::Add(s5, hn::Load(d, p + 5 * lanes));
    s6 = hn::Add(s6, hn::Load(d, p + 6 * lanes));
    s7 = hn::Add(s7, hn::Load(d, p + 7 * lanes));
  }
  const V total = hn::Add(hn::Add(hn::Add(s0, s1), hn::Add(s2, s3)), hn::Add(hn::Add(s4, s5), hn::Add(s6, s7)));
  return vector_lane_sum(d, total);
}

ProbeResult private_read_rate(uint64_t bytes_per_thread, uint64_t passes, int threads) {
  const uint64_t bytes = std::max(read_granule_bytes, bytes_per_thread / read_granule_bytes * read_granule_bytes);
  std::vector<uint32_t*> buffers(static_cast<size_t>(threads), nullptr);
  uint32_t sink = 0;
  const korvanta_bench::TeamTimes times = korvanta_bench::timed_on_team(
      threads,
      [&]() HWY_ATTR {
        // Each thread's own buffer, touched first by that thread, so that it
        // lies in the thread's memory node, and read once into its caches.
        const int thread = omp_get_thread_num();
        auto* buffer = static_cast<uint32_t*>(std::aligned_alloc(64, bytes));
        if (buffer == nullptr) return;
        std::memset(buffer, 1, bytes);
        const uint32_t total = read_sum(buffer, bytes);
        buffers[static_cast<size_t>(thread)] = buffer;
#pragma omp atomic
        sink += total;
      },
      [&]() HWY_ATTR {
        const uint32_t* buffer = buffers[static_cast<size_t>(omp_get_thread_num())];
        if (buffer == nullptr) return;
        uint32_t total = 0;
        for (uint64_t pass = 0; pass < passes; ++pass) {
          total += read_sum(buffer, bytes);
          asm volatile("" ::: "memory");  // every pass reads again
        }
#pragma omp atomic
        sink += total;
      });
  volatile uint32_t keep = sink;
  (void)keep;
  bool allocated = true;
  for (uint32_t* buffer : buffers) {
    allocated = allocated && buffer != nullptr;
    std::free(buffer);
  }
  if (!allocated) return {std::numeric_limits<double>::quiet_NaN(), times.longest_cpu_seconds};
  return {static_cast<double>(passes) * bytes * times.inverse_cpu_seconds_sum, times.longest_cpu_seconds};
}

ProbeResult shared_read_rate(const uint8_t* buffer, uint64_t bytes, uint64_t passes, int threads) {
  const uint64_t granules = bytes / read_granule_bytes;
  uint32_t sink = 0;
  const korvanta_bench::TeamTimes times = korvanta_bench::timed_on_team(
      threads, [] {},
      [&]() HWY_ATTR {
        const Share share = static_share(granules, omp_get_thread_num(), threads);
        if (share.end == share.begin) return;
        const auto* words = reinterpret_cast<const uint32_t*>(buffer + share.begin * read_granule_bytes);
        uint32_t total = 0;
        for (uint64_t pass = 0; pass < passes; ++pass) {
          total += read_sum(words, (share.end - share.begin) * read_granule_bytes);
          asm volatile("" ::: "memory");  // every pass reads again
        }
#pragma omp atomic
        sink += total;
      });
  volatile uint32_t keep = sink;
  (void)keep;
  return {static_cast<double>(passes) * static_cast<double>(granules * read_granule_bytes) / times.wall_seconds,
          times.wall_seconds};
}

// Reads `groups` groups of group_bytes bytes from `start`, each group as
// `streams` streams of `stride` bytes read side by side (fixed_stride, when
// not 0, else stream_bytes), 8 / streams vectors of each at a time (at least
// one). With locality >= 0 (the hint of __builtin_prefetch), every stream
// prefetches `distance` bytes ahead, past its end into the same stream of
// the next group, never past share_end.
template <size_t streams, int locality, uint64_t fixed_stride>
HWY_NOINLINE uint32_t read_streams(const uint8_t* start, const uint8_t* share_end, uint64_t groups,
                                   uint64_t group_bytes, uint64_t stream_bytes, uint64_t distance) {
  const hn::ScalableTag<uint32_t> d;
  using V = hn::Vec<decltype(d)>;
  constexpr size_t vectors = streams >= 8 ? 1 : 8 / streams;
  constexpr size_t vector_bytes = hn::MaxLanes(d) * sizeof(uint32_t);
  constexpr uint64_t step_bytes = vectors * vector_bytes;
  const uint64_t stride = fixed_stride != 0 ? fixed_stride : stream_bytes;
  V sums[8];
  for (V& sum : sums) sum = hn::Zero(d);
  (void)share_end;
  (void)distance;
  for (uint64_t g = 0; g < groups; ++g) {
    const uint8_t* group = start + g * group_bytes;
    const bool next_group_inside = g + 1 < groups || group + group_bytes < share_end;
    (void)next_group_inside;
    for (uint64_t offset = 0; offset < stride; offset += step_bytes) {
      if constexpr (locality >= 0) {
        const uint64_t ahead = offset + distance;
        if (ahead < stride || next_group_inside) {
          const uint8_t* fetch = ahead < stride ? group + ahead : group + group_bytes + (ahead - stride);
#pragma GCC unroll 16
          for (size_t s = 0; s < streams; ++s) {
#pragma GCC unroll 8
            for (uint64_t line = 0; line < step_bytes; line += 64) {
              __builtin_prefetch(fetch + s * stride + line, 0, locality);
            }
          }
        }
      }
      const uint8_t* at = group + offset;
#pragma GCC unroll 16
      for (size_t s = 0; s < streams; ++s) {
#pragma GCC unroll 8
        for (size_t v = 0; v < vectors; ++v) {
          V& sum = sums[(s * vectors + v) % 8];
          sum = hn::Add(sum, hn::Load(d, reinterpret_cast<const uint32_t*>(at + s * stride + v * vector_bytes)));
        }
      }
    }
  }
  const V total = hn::Add(hn::Add(hn::Add(sums[0], sums[1]), hn::Add(sums[2], sums[3])),
                          hn::Add(hn::Add(sums[4], sums[5]), hn::Add(sums[6], sums[7])));
  return vector_lane_sum(d, total);
}

template <size_t streams, uint64_t fixed_stride = 0>
uint32_t read_streams_hinted(PrefetchHint hint, const uint8_t* start, const uint8_t* share_end, uint64_t groups,
                             uint64_t group_bytes, uint64_t stream_bytes, uint64_t distance) {
  const auto read = [&](auto locality) {
    return read_streams<streams, decltype(locality)::value, fixed_stride>(start, share_end, groups, group_bytes,
                                                                          stream_bytes, distance);
  };
  switch (hint) {
    case PrefetchHint::t0: return read(std::integral_constant<int, 3>());
    case PrefetchHint::t1: return read(std::integral_constant<int, 2>());
    case PrefetchHint::t2: return read(std::integral_constant<int, 1>());
    case PrefetchHint::nta: return read(std::integral_constant<int, 0>());
    case PrefetchHint::none: break;
  }
  return read(std::integral_constant<int, -1>());
}

// One thread's share [start, start + bytes) read the way `read` says.
uint32_t read_share(const uint8_t* start, uint64_t bytes, const ArrayRead& read) {
  constexpr uint64_t block_bytes = korvanta::block_length * sizeof(float);
  constexpr size_t tile_rows = hn::MaxLanes(hn::ScalableTag<float>());
  const uint8_t* const end = start + bytes;
  const PrefetchHint hint = read.hint;
  const uint64_t distance = read.distance_bytes;
  switch (read.layout) {
    case ReadLayout::plain: break;
    case ReadLayout::tiles:
      // Rows of a tile are blocks of the float view, W of them side by side.
      return read_streams_hinted<tile_rows, block_bytes>(hint, start, end, bytes / (tile_rows * block_bytes),
                                                         tile_rows * block_bytes, block_bytes, distance);
    case ReadLayout::streams: {
      // Parts of whole blocks; what is left over is read after them.
      const uint64_t part = bytes / block_bytes / static_cast<uint64_t>(read.streams) * block_bytes;
      const uint64_t parts_bytes = part * static_cast<uint64_t>(read.streams);
      uint32_t sum = 0;
      if (part > 0) {
        switch (read.streams) {
          case 2: sum = read_streams_hinted<2>(hint, start, end, 1, parts_bytes, part, distance); break;
          case 4: sum = read_streams_hinted<4>(hint, start, end, 1, parts_bytes, part, distance); break;
          default: sum = read_streams_hinted<8>(hint, start, end, 1, parts_bytes, part, distance); break;
        }
      }
      if (parts_bytes == bytes) return sum;
      return sum + read_streams_hinted<1>(hint, start + parts_bytes, end, 1, bytes - parts_bytes,
                                          bytes - parts_bytes, distance);
    }
  }
  return read_streams_hinted<1>(hint, start, end, 1, bytes, bytes, distance);
}

ProbeResult array_read_rate(const double* array, uint64_t bytes, int threads, const ArrayRead& read) {
  // The float walk's split: groups of W blocks, W floats per vector (those
  // of the double walk are as large).
  const uint64_t group_bytes =
      hn::MaxLanes(hn::ScalableTag<float>()) * korvanta::block_length * sizeof(float);
  const uint64_t groups = bytes / group_bytes;
  const auto* start = reinterpret_cast<const uint8_t*>(array);
  uint32_t sink = 0;
  const korvanta_bench::TeamTimes times = korvanta_bench::timed_on_team(
      threads, [] {},
      [&]() HWY_ATTR {
        const Share share = static_share(groups, omp_get_thread_num(), threads);
        if (share.end == share.begin) return;
        const uint32_t total =
            read_share(start + share.begin * group_bytes, (share.end - share.begin) * group_bytes, read);
#pragma omp atomic
        sink += total;
      });
  volatile uint32_t keep = sink;
  (void)keep;
  return {static_cast<double>(groups * group_bytes) / times.wall_seconds, times.wall_seconds};
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta_bench
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta_bench {
HWY_EXPORT(private_read_rate);
HWY_EXPORT(array_read_rate);
HWY_EXPORT(shared_read_rate);
}  // namespace korvanta_bench

ProbeResult private_read_rate(uint64_t bytes_per_thread, uint64_t passes, int threads) {
  return HWY_DYNAMIC_DISPATCH(korvanta_bench::private_read_rate)(bytes_per_thread, passes, threads);
}

ProbeResult shared_read_rate(const uint8_t* buffer, uint64_t bytes, uint64_t passes, int threads) {
  return HWY_DYNAMIC_DISPATCH(korvanta_bench::shared_read_rate)(buffer, bytes, passes, threads);
}

ProbeResult array_read_rate(const double* array, uint64_t bytes, int threads, const ArrayRead& read) {
  return HWY_DYNAMIC_DISPATCH(korvanta_bench::array_read_rate)(array, bytes, threads, read);
}
#endif  // HWY_ONCE
