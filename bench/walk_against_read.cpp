// korvanta-walk-read: how close the walks come to a plain read of the same
// array, measured side by side in one process. Each pass times three plain
// reads of the whole array by the whole team, then three executions of every
// walk in turn (as the harness runs a cell's executions one after another);
// each figure is the best over the passes, and each walk's ratio is to the
// best plain read. A host that drifts between runs cannot
// move the ratio: the two are taken in the same minutes.
//
//   korvanta-walk-read [--passes N] [--reads LIST] [array size(1024^2)]
//
// --reads adds the reads LIST names (as KORVANTA_BENCH_READ does), each
// against the plain read as the walks are: the walks' reading patterns
// without their arithmetic.
//
// The walks are those of korvanta-cpu's sweep that memory may bind: every
// type at 0 to 32 iterations; then the two 0-iteration kernels of floats and
// doubles that the sweep chooses between, each on its own ("0 mrg": the first
// four additions merged, "0 add": all additions).

#include <omp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/limit_probes.h"
#include "bench/probe_settings.h"
#include "src/command_line.h"
#include "src/first_touch.h"
#include "src/sweep_counts.h"
#include "src/working_array.h"

#ifndef KORVANTA_WALK_AGAINST_READ_ONCE
#define KORVANTA_WALK_AGAINST_READ_ONCE
namespace korvanta {
// A walk's quickest execution, and which of its kernels it chose (-1: it
// has one).
struct WalkTime {
  double seconds;
  int chosen;
};
// The counts of korvanta-cpu's sweep that memory may bind: its first ones,
// up to 32.
static_assert(std::ranges::is_sorted(sweep_counts), "the sweep's counts ascend");
constexpr size_t walk_count_total = std::ranges::count_if(sweep_counts, [](uint32_t n) { return n <= 32; });
template <size_t... i>
constexpr auto first_sweep_counts(std::index_sequence<i...>) {
  return std::integer_sequence<uint32_t, sweep_counts[i]...>();
}
using WalkCounts = decltype(first_sweep_counts(std::make_index_sequence<walk_count_total>()));
}  // namespace korvanta
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/walk_against_read.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "src/array_walk-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

constexpr int executions_in_a_row = 3;

// The quickest of executions_in_a_row executions of a copy of walk (a
// walk choosing its kernel makes its trial in the first).
template <class Walk>
WalkTime quickest_seconds(const Walk& walk) {
  Walk executed = walk;
  WalkTime time{1e300, -1};
  for (int execution = 0; execution < executions_in_a_row; ++execution) {
    const auto begin = std::chrono::steady_clock::now();
    executed();
    time.seconds =
        std::min(time.seconds, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  if constexpr (requires { executed.chosen_index(); }) {
    static_assert(kernel_choice_count<float, 0>() <= 4 && kernel_choice_count<double, 0>() <= 4, "four counted");
    time.chosen = static_cast<int>(executed.chosen_index());
  }
  return time;
}

// The walk korvanta-cpu's sweep times.
template <typename T, uint32_t compute_iters>
WalkTime walk_seconds(double* array, uint64_t data_bytes) {
  double* const start = array;
  return quickest_seconds(sweep_walk<T, compute_iters>(start, data_bytes, omp_get_max_threads()));
}

template <uint32_t compute_iters>
void walk_row(double* array, uint64_t data_bytes, WalkTime* times) {
  times[0] = walk_seconds<float, compute_iters>(array, data_bytes);
  times[1] = walk_seconds<double, compute_iters>(array, data_bytes);
  times[2] = walk_seconds<int, compute_iters>(array, data_bytes);
}

template <uint32_t... counts>
void walk_rows(double* array, uint64_t data_bytes, WalkTime* times, std::integer_sequence<uint32_t, counts...>) {
  size_t row = 0;
  (walk_row<counts>(array, data_bytes, times + 3 * row++), ...);
}

// Both 0-iteration kernels of floats and doubles, each on its own: merged
// float, merged double, unmerged float, unmerged double.
void fixed_zero_iteration_seconds(double* array, uint64_t data_bytes, WalkTime* times) {
  double* const start = array;
  constexpr KernelChoice merged{.merge_first_additions = true};
  constexpr KernelChoice unmerged{.merge_first_additions = false};
  times[0] = quickest_seconds(ArrayWalk<float, 0, merged>{start, data_bytes});
  times[1] = quickest_seconds(ArrayWalk<double, 0, merged>{start, data_bytes});
  times[2] = quickest_seconds(ArrayWalk<float, 0, unmerged>{start, data_bytes});
  times[3] = quickest_seconds(ArrayWalk<double, 0, unmerged>{start, data_bytes});
}

// One execution of each walk, three per count, in the order of WalkCounts,
// then the four of fixed_zero_iteration_seconds.
void walk_pass(double* array, uint64_t data_bytes, WalkTime* times) {
  walk_rows(array, data_bytes, times, korvanta::WalkCounts());
  fixed_zero_iteration_seconds(array, data_bytes, times + 3 * korvanta::WalkCounts::size());
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta {
HWY_EXPORT(walk_pass);
}  // namespace korvanta

namespace {

constexpr size_t swept_walks = 3 * korvanta::walk_count_total;
constexpr size_t walks = swept_walks + 4;  // and the fixed 0-iteration kernels

int usage() {
  std::fprintf(stderr, "Usage: korvanta-walk-read [--passes N] [--reads LIST] [array size(1024^2)]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int passes = 9;
  uint32_t units = 0;
  std::vector<ArrayRead> reads;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
      passes = std::atoi(argv[++i]);
      if (passes < 1) return usage();
    } else if (std::strcmp(argv[i], "--reads") == 0 && i + 1 < argc) {
      const ProbeSettingsResult parsed = probe_settings(nullptr, nullptr, argv[++i]);
      if (!parsed.problem.empty()) {
        std::fprintf(stderr, "korvanta-walk-read: %s\n", parsed.problem.c_str());
        return 1;
      }
      reads = parsed.settings.reads;
    } else if (units == 0) {
      units = size_from_argument(argv[i]);
      if (units == 0) return usage();
    } else {
      return usage();
    }
  }
  const int threads = omp_get_max_threads();
  if (units == 0) units = static_cast<uint32_t>(4 * threads);
  const uint64_t elements = uint64_t{units} * doubles_per_unit;
  const uint64_t bytes = elements * sizeof(double);
  double* const array = allocate_working_array(elements, working_memory_limit());
  if (array == nullptr) {
    std::fprintf(stderr, "korvanta-walk-read: cannot allocate %u x 8 MiB\n", units);
    return 2;
  }
  zero_fill_where_read(array, elements);

  const ArrayRead plain{"plain", ReadLayout::plain, 1, PrefetchHint::none, 0};
  double best_read = 0;
  std::vector<double> best_walk(walks, 0.0);
  // Per walk, how many passes chose each of its kernels (at most four).
  std::vector<std::array<int, 4>> chosen_counts(walks, std::array<int, 4>{});
  std::vector<double> best_other_read(reads.size(), 0.0);
  for (int pass = 0; pass < passes; ++pass) {
    for (int read = 0; read < 3; ++read) {
      best_read = std::max(best_read, array_read_rate(array, bytes, threads, plain).per_second);
    }
    for (size_t r = 0; r < reads.size(); ++r) {
      for (int read = 0; read < 3; ++read) {
        best_other_read[r] = std::max(best_other_read[r], array_read_rate(array, bytes, threads, reads[r]).per_second);
      }
    }
    std::vector<korvanta::WalkTime> times(walks);
    HWY_DYNAMIC_DISPATCH(korvanta::walk_pass)(array, bytes, times.data());
    for (size_t w = 0; w < walks; ++w) {
      best_walk[w] = std::max(best_walk[w], static_cast<double>(bytes) / times[w].seconds);
      if (times[w].chosen >= 0) ++chosen_counts[w][static_cast<size_t>(times[w].chosen)];
    }
  }
  release_working_array(array);

  std::printf("%u MiB on %d threads, best of %d passes; the plain read %.1f GB/s\n",
              static_cast<unsigned>(bytes >> 20), threads, passes, best_read / 1e9);
  std::printf("%5s | %-22s | %-22s | %-22s\n", "iters", "float GB/s  / read", "double GB/s  / read",
              "int32 GB/s  / read");
  const auto print_rate = [&](double rate) { std::printf(" | %10.1f  %8.3f", rate / 1e9, rate / best_read); };
  for (size_t row = 0; row < swept_walks / 3; ++row) {
    std::printf("%5u", sweep_counts[row]);
    for (size_t type = 0; type < 3; ++type) print_rate(best_walk[3 * row + type]);
    std::printf("\n");
  }
  // Where the target has one 0-iteration kernel, both rows run it.
  const char* const fixed_rows[] = {"0 mrg", "0 add"};
  for (size_t row = 0; row < 2; ++row) {
    std::printf("%5s", fixed_rows[row]);
    print_rate(best_walk[swept_walks + 2 * row]);
    print_rate(best_walk[swept_walks + 2 * row + 1]);
    std::printf(" | %-22s\n", "");
  }
  // The kernels chosen (see sweep_walk), in the order of their choices.
  for (size_t w = 0; w < swept_walks; ++w) {
    const auto& counts = chosen_counts[w];
    if (counts[0] + counts[1] + counts[2] + counts[3] == 0) continue;
    std::printf("chosen %s at %u:", w % 3 == 0 ? "float" : "double", sweep_counts[w / 3]);
    for (const int count : counts) std::printf(" %d", count);
    std::printf("\n");
  }
  for (size_t r = 0; r < reads.size(); ++r) {
    std::printf("read %-20s %10.1f GB/s  %8.3f\n", reads[r].name.c_str(), best_other_read[r] / 1e9,
                best_other_read[r] / best_read);
  }
  return 0;
}
#endif  // HWY_ONCE
