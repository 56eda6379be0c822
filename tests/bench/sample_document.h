// A made-up run of korvanta-bench: made-up limits on two teams, a report
// printed by the real report code from made-up times, evaluated as a run
// evaluates it.
#pragma once

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_document.h"
#include "bench/cell_evaluation.h"
#include "bench/sweep_report.h"
#include "src/report.h"

inline constexpr uint32_t sample_sweep[26] = {0,  1,  2,  3,  4,  6,  8,   12,  16,  20,  24,  28,  32,
                                              40, 48, 56, 64, 80, 104, 120, 128, 160, 192, 256, 320, 512};
inline constexpr uint64_t sample_array_bytes = 64ull << 20;

inline Spread sample_spread(double best) { return {best, best * 0.95, best * 0.8}; }

// A team `scale` times as fast as one thread of 100 GB/s and 200 G
// operations per second; int32 has no fused or shuffle figure. Its kernels
// are those of AVX-512, measured as the whole team (19 runs per round) or
// half of it (9).
inline TeamLimits sample_team(int threads, double scale, bool whole_team = true) {
  TeamLimits team{};
  team.threads = threads;
  const Spread none{NAN, NAN, NAN};
  for (const ElementType type : element_types) {
    const double lanes = type == ElementType::float64 ? 0.5 : 1.0;
    const bool floating = is_floating(type);
    TypeLimits& limits = team.types[type_index(type)];
    limits = {sample_spread(scale * lanes * 200e9), sample_spread(scale * lanes * 100e9),
              sample_spread(scale * lanes * 190e9), floating ? sample_spread(scale * lanes * 400e9) : none};
    limits.shuffle = floating ? sample_spread(scale * lanes * 100e9) : none;
    limits.add_shuffle_mix = floating ? sample_spread(scale * lanes * 180e9) : none;
    // By CPU time a little faster.
    team.cpu_time_types[type_index(type)] = limits;
    team.cpu_time_types[type_index(type)].add = sample_spread(scale * lanes * 210e9);
  }
  team.reads = {{"L1", 24 << 10, 24 << 10, sample_spread(scale * 400e9)},
                {"L2", 512 << 10, 512 << 10, sample_spread(scale * 200e9)},
                {"memory", sample_array_bytes, sample_array_bytes / threads, sample_spread(scale * 30e9)}};
  team.reads.back().array_reads = {{"plain", sample_spread(scale * 25e9)},
                                   {"tiles+nta:1024", sample_spread(scale * 30e9)}};
  team.reads.back().array_read = "tiles+nta:1024";
  team.compute_timing = {0.04, whole_team ? 19 : 9, 2, {0.2, 0.5, 1.0}};
  team.kernel = {{4, 3, 0}, true};
  return team;
}

// The report of a sweep whose cells take 1 ms plus 0.1 ms per iteration,
// a little longer for doubles and ints.
inline std::string sample_report() {
  std::ostringstream report;
  report << "korvanta-cpu (v0.04-0-g0000000)\n";
  print_csv_header(report);
  for (const uint32_t n : sample_sweep) {
    const double ms = 1.0 + 0.1 * n;
    print_result_row(report, n, sample_array_bytes, {ms, ms * 1.1, ms * 1.2});
  }
  print_closing_rule(report);
  return report.str();
}

inline BenchDocument sample_document() {
  BenchDocument document{};
  document.version = "v0.04-0-g0000000";
  document.machine = {"Test CPU \"quoted\" \\ and\ttabbed",
                      2,
                      1,
                      {{1, "data", 48 << 10, 1, "sysfs"}, {2, "unified", 1 << 20, 1, "CPUID leaf 0x80000006"}},
                      "AVX-512",
                      {{"most_fused_additions", 7}, {"keep_rounds_loop", 0}},
                      2,
                      std::nullopt,
                      "close",
                      "GCC 12.2.0"};
  document.array_bytes = sample_array_bytes;
  document.teams = {sample_team(2, 2.0), sample_team(1, 1.0, false)};
  document.teams[1].reads[1].rate = {NAN, NAN, NAN};  // a measurement that failed
  SweepEvaluation evaluation = evaluate_sweep(parse_report_rows(sample_report()), sample_array_bytes, document.teams);
  document.memory_roof_bytes_per_s = evaluation.memory_roof_bytes_per_s;
  document.cells = evaluation.cells;
  document.summary = evaluation.summary;
  document.sweep = {26.2, evaluation.attainable_ideal_seconds, evaluation.harness_attainable_ideal_seconds};
  document.warnings = {"The L3 unified cache size of 508 MiB from CPUID leaf 0x80000006 is implausible."};
  document.warnings.insert(document.warnings.end(), evaluation.warnings.begin(), evaluation.warnings.end());
  return document;
}
