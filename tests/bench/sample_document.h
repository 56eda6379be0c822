// A made-up run of korvanta-bench: made-up limits on two teams, reports
// printed by the real report code from made-up times, evaluated and judged
// as a run evaluates and judges them.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench/bench_document.h"
#include "bench/cell_evaluation.h"
#include "bench/repeated_sweeps.h"
#include "bench/run_disturbance.h"
#include "bench/sweep_report.h"
#include "bench/working_set_sweep.h"
#include "src/report.h"
#include "src/sweep_counts.h"
#include "src/timing_harness.h"

inline constexpr uint64_t sample_array_bytes = 64ull << 20;

inline Spread sample_spread(double best) { return {best, best * 0.95, best * 0.8}; }

// The working-set sweep of two threads over a made-up staircase: 400 GB/s
// within the L1s (96 KiB), 200 GB/s within the L2s (2 MiB), 100 GB/s from a
// cache that the system does not report, and memory's 60 GB/s from 24 MiB
// on, below the 64 MiB array.
inline WorkingSetSweep sample_working_set_sweep(const std::vector<CacheLevel>& caches) {
  const WorkingSetRead staircase = [](uint64_t bytes, int threads) {
    const double rate = bytes < (96ull << 10)   ? 400e9
                        : bytes < (2ull << 20)  ? 200e9
                        : bytes < (24ull << 20) ? 100e9
                                                : 60e9;
    const double team = rate * std::min(threads, 2) / 2;
    return std::vector<double>{team, team * 0.99, team * 0.98, team, team * 0.97};
  };
  return sweep_working_sets({2, 4096, 24 << 10, 2ull << 20, 4ull << 30}, caches, 2, staircase);
}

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

// The rows of a sweep whose cells take 1 ms plus 0.1 ms per iteration, a
// little longer for doubles and ints. Each later sweep takes 2 % longer, its
// float cell at 4 iterations 30 % longer.
inline std::vector<ReportRow> sample_rows(int sweep = 0) {
  std::vector<ReportRow> rows;
  for (const uint32_t n : sweep_counts) {
    const double ms = (1.0 + 0.1 * n) * (1 + 0.02 * sweep);
    rows.push_back(report_row(n, sample_array_bytes, {n == 4 ? ms * (1 + 0.3 * sweep) : ms, ms * 1.1, ms * 1.2}));
  }
  return rows;
}

// A sweep of the sample: its rows, and per cell 19 executions on the whole
// team within 2 % of each other (the double cell at 8 iterations: 64 %) and
// 9 on the half team at twice the time.
inline SweepRecord sample_sweep_record(int sweep) {
  SweepRecord record{sample_rows(sweep), {}, 26.2 + sweep};
  for (const ReportRow& row : record.rows) {
    for (const ElementType type : element_types) {
      const double seconds = row.types[type_index(type)].milliseconds / 1e3;
      const double step = row.compute_iters == 8 && type == ElementType::float64 ? 0.2 : 0.001;
      std::vector<double> executions;
      for (int k = 0; k < full_team_runs; ++k) executions.push_back(seconds * (1 + step * k));
      for (int k = 0; k < half_team_runs; ++k) executions.push_back(2 * seconds);
      record.executions_seconds.push_back(executions);
    }
  }
  return record;
}

// Made-up plans of every cell, told apart by type (vector lanes 16, 8, 16)
// and by count (elements side by side count % 7 + 1).
inline std::vector<KernelPlan> sample_plans() {
  std::vector<KernelPlan> plans;
  for (const uint32_t n : sweep_counts) {
    for (const char* type : {"float", "double", "int32"}) {
      KernelPlan plan{};
      plan.type = type;
      plan.compute_iters = n;
      plan.chains = n <= 16 ? "short" : "long";
      plan.vector_lanes = std::string(type) == "double" ? 8 : 16;
      plan.elements_side_by_side = n % 7 + 1;
      plan.lanes_in_flight = n <= 16 ? 0 : 8;
      plan.first_additions_merged = n == 0 && std::string(type) != "int32";
      plan.row_prefetch_bytes = std::string(type) == "int32" ? 0 : 1024;
      plan.kernels_to_choose_from = n == 0 ? 4 : 1;
      plans.push_back(plan);
    }
  }
  return plans;
}

// With more than one sweep, the whole team's double multiplications read
// 20 % lower after the last sweep than before it.
inline BenchDocument sample_document(int repeats = 1) {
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
  document.machine.kernel_plans = sample_plans();
  document.array_bytes = sample_array_bytes;
  document.working_set_sweep = sample_working_set_sweep(document.machine.caches);
  document.working_set_sweep->seconds = 1.5;  // not the writer's own time
  document.array_served_by_cache =
      array_served_by_cache(sample_array_bytes, &*document.working_set_sweep, document.machine.caches, 2);
  // The repeated run's array chosen as --size auto chooses it.
  if (repeats > 1) document.size_choice = SizeChoice{sample_array_bytes, "twice the 32 MiB from which ..."};
  document.teams = {sample_team(2, 2.0), sample_team(1, 1.0, false)};
  document.teams[1].reads[1].rate = {NAN, NAN, NAN};  // a measurement that failed
  std::vector<std::vector<TeamLimits>> rounds;
  for (const TeamLimits& team : document.teams) rounds.emplace_back(repeats + 1, team);
  if (repeats > 1) rounds[0].back().types[type_index(ElementType::float64)].multiply.best *= 0.8;

  std::vector<SweepRecord> sweeps;
  for (int sweep = 0; sweep < repeats; ++sweep) {
    sweeps.push_back(sample_sweep_record(sweep));
    document.sweep_wall_seconds.push_back(sweeps.back().wall_seconds);
  }
  SweepEvaluation evaluation = evaluate_sweeps(sweeps, sample_array_bytes, document.teams, full_team_runs);
  document.repeats = repeats;
  document.memory_roof_bytes_per_s = evaluation.memory_roof_bytes_per_s;
  document.cells = evaluation.cells;
  document.summary = evaluation.summary;
  document.sweep = {spread_of(document.sweep_wall_seconds).median, evaluation.attainable_ideal_seconds,
                    evaluation.harness_attainable_ideal_seconds};
  document.warnings = {"The L3 unified cache size of 508 MiB from CPUID leaf 0x80000006 is implausible."};
  document.warnings.insert(document.warnings.end(), evaluation.warnings.begin(), evaluation.warnings.end());
  const std::vector<std::string> findings = judge_disturbances(&document, rounds);
  document.warnings.insert(document.warnings.end(), findings.begin(), findings.end());
  return document;
}
