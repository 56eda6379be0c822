// The sweep: warm-up, then one row per iteration count, each handed to the
// sink as soon as it is timed. Everything below the dispatch is compiled once
// per SIMD target; the best target of the running machine is chosen once, at
// the top, so that the rows, the harness, the walks and the kernels inside it
// are direct, fully specialised calls (the sink's, once per row, is not).

#include <omp.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "src/first_touch.h"
#include "src/kernel_tuning.h"
#include "src/kernels_cpu.h"
#include "src/report.h"
#include "src/sweep_counts.h"
#include "src/timing_harness.h"

#ifndef KORVANTA_KERNELS_CPU_ONCE
#define KORVANTA_KERNELS_CPU_ONCE
namespace korvanta {
// The thread count of the measuring code, read before main runs.
static const int base_omp_get_max_threads = omp_get_max_threads();
}  // namespace korvanta
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "src/kernels_cpu.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "src/array_walk-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

template <uint32_t compute_iters>
void runbench(double* array, uint64_t element_count, SweepSink* sink) {
  // The walks read these two through references while they run.
  const uint64_t data_bytes = element_count * 8;
  double* const array_start = array;
  const int team = base_omp_get_max_threads;
  const auto single_walk = sweep_walk<float, compute_iters>(array_start, data_bytes, team);
  const auto double_walk = sweep_walk<double, compute_iters>(array_start, data_bytes, team);
  const auto integer_walk = sweep_walk<int, compute_iters>(array_start, data_bytes, team);

  RowTimes times;
  times.single_ms = benchmark_omp(single_walk, team);
  times.double_ms = benchmark_omp(double_walk, team);
  times.integer_ms = benchmark_omp(integer_walk, team);
  sink->row(compute_iters, data_bytes, times);
}

template <uint32_t... counts>
void runbench_rows(double* array, uint64_t element_count, SweepSink* sink,
                   std::integer_sequence<uint32_t, counts...>) {
  (runbench<counts>(array, element_count, sink), ...);
}

void measure_rows(double* array, uint64_t element_count, SweepSink* sink) {
  runbench_rows(array, element_count, sink, SweepCounts());
}

// Working arrays hold whole units of 1024 * 1024 doubles: 256 blocks of
// doubles, 512 of floats or ints, so the kernels' groups always fill them.
static_assert(256 % group_blocks<double> == 0 && 512 % group_blocks<float> == 0);

// Sequential, on the calling thread, blocks in ascending order.
int64_t warmup_pass(double* array, uint64_t element_count) {
  const auto start = std::chrono::steady_clock::now();
  constexpr size_t group = group_blocks<double>;
  double total = 0.0;
  for (uint64_t offset = 0; offset < element_count; offset += group * block_length) {
    double results[group];
    bench_block_group<double, 16>(array + offset, results);
    for (const double result : results) total = total + result;
  }
  store_sink(array, total);
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count() / 1000;
}

void tuning_values(std::vector<std::pair<std::string, uint64_t>>* values) {
  visit_tuning([&](const char* name, uint64_t value) { values->emplace_back(name, value); });
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta {
HWY_EXPORT(measure_rows);
HWY_EXPORT(warmup_pass);
HWY_EXPORT(tuning_values);

static void measure_rows_on_best_target(double* array, uint64_t element_count, SweepSink* sink) {
  HWY_DYNAMIC_DISPATCH(measure_rows)(array, element_count, sink);
}
static int64_t warmup_pass_on_best_target(double* array, uint64_t element_count) {
  return HWY_DYNAMIC_DISPATCH(warmup_pass)(array, element_count);
}
}  // namespace korvanta

std::vector<std::pair<std::string, uint64_t>> kernel_tuning_values() {
  std::vector<std::pair<std::string, uint64_t>> values;
  HWY_DYNAMIC_DISPATCH(korvanta::tuning_values)(&values);
  return values;
}

int64_t runbench_warmup(double* array, uint64_t element_count) {
  return korvanta::warmup_pass_on_best_target(array, element_count);
}

void run_sweep(double* array, uint64_t element_count, SweepSink& sink) {
  zero_fill_where_read(array, element_count);
  sink.begin();
  runbench_warmup(array, element_count);
  korvanta::measure_rows_on_best_target(array, element_count, &sink);
  sink.end();
}

void korvantaCPU(double* array, uint64_t element_count) {
  CsvReportSink report(std::cout);
  run_sweep(array, element_count, report);
}
#endif  // HWY_ONCE
