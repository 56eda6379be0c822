// korvanta-bench: how close the report comes to this machine's limits.
// Describes the machine, measures its limits (arithmetic rates per type,
// read bandwidth of every cache level and of memory, on the whole team and
// on half of it), then N times runs the real sweep exactly as korvanta-cpu
// does and measures the limits again, holds every cell of the report against
// them and names what looks disturbed.
//
//   korvanta-bench [--json FILE] [--report FILE] [--repeat N] [array size(1024^2)]

#include <fcntl.h>
#include <unistd.h>
#include <omp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/atomic_file.h"
#include "bench/auto_array_size.h"
#include "bench/bench_command_line.h"
#include "bench/bench_document.h"
#include "bench/bench_json.h"
#include "bench/cache_info.h"
#include "bench/cell_evaluation.h"
#include "bench/execution_recorder.h"
#include "bench/machine_description.h"
#include "bench/machine_limits.h"
#include "bench/repeated_sweeps.h"
#include "bench/run_disturbance.h"
#include "bench/probe_settings.h"
#include "bench/sweep_report.h"
#include "bench/text_output.h"
#include "bench/working_set_measurement.h"
#include "bench/working_set_sweep.h"
#include "korvanta_version.h"
#include "src/array_refusal.h"
#include "src/first_touch.h"
#include "src/kernels_cpu.h"
#include "src/preamble.h"
#include "src/simd_target.h"
#include "src/sweep_counts.h"
#include "src/working_array.h"

namespace {

constexpr int exit_usage = 1;
constexpr int exit_cannot_run = 2;  // no such SIMD target, or no working array
constexpr int exit_cannot_write = 3;
constexpr int exit_bad_report = 4;

// Ends the run: main prints the message on standard error and returns the
// status, after the working array has been released on the way.
struct Failure {
  int status;
  std::string message;
};

[[noreturn]] void fail(int status, const std::string& message) { throw Failure{status, message}; }

struct ReleaseWorkingArray {
  void operator()(double* array) const { release_working_array(array); }
};

// Writes to standard output at once; output that cannot be written ends the
// run before anything more is measured.
void emit(const std::string& text) {
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    fail(exit_cannot_write, std::string("cannot write standard output: ") + std::strerror(errno));
  }
}

// The sweep exactly as korvanta-cpu runs it: its rows kept as the report
// prints them, the report itself on `report_text`, and every timed
// execution's time seen through the harness's observer.
SweepRecord measure_sweep(double* array, uint64_t element_count, std::string* report_text) {
  std::ostringstream report;
  ReportRowsSink sink(report);
  SweepRecord sweep{};
  {
    const ScopedExecutionRecorder recorder;
    const auto start = std::chrono::steady_clock::now();
    run_sweep(array, element_count, sink);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    sweep.wall_seconds = elapsed.count();
    sweep.executions_seconds = recorder.series();
  }
  *report_text = report.str();
  sweep.rows = sink.rows();
  if (sweep.rows.size() != sweep_row_count) {
    fail(exit_bad_report, "the sweep printed " + std::to_string(sweep.rows.size()) + " result rows, not " +
                              std::to_string(sweep_row_count) + ":\n" + *report_text);
  }
  if (sweep.executions_seconds.size() != 3 * sweep_row_count) {
    fail(exit_bad_report, "the harness timed " + std::to_string(sweep.executions_seconds.size()) +
                              " cells in the sweep, not " + std::to_string(3 * sweep_row_count));
  }
  return sweep;
}

}  // namespace

int run(int argc, char** argv) {
  // With standard output closed, the next file opened would take its place.
  if (fcntl(STDOUT_FILENO, F_GETFD) == -1) {
    fail(exit_cannot_write, std::string("cannot write standard output: ") + std::strerror(errno));
  }
  const int threads = omp_get_max_threads();
  const BenchArguments arguments = parse_bench_arguments(argc, argv);
  if (arguments.show_usage) {
    emit(bench_usage_text());
    return exit_usage;
  }
  if (!arguments.refusal.empty()) fail(exit_usage, arguments.refusal);
  const std::string simd_refusal = restrict_simd_target_from_environment();
  if (!simd_refusal.empty()) fail(exit_cannot_run, simd_refusal);
  const std::string probe_refusal = probe_settings_from_environment().problem;
  if (!probe_refusal.empty()) fail(exit_cannot_run, probe_refusal);
  for (const std::optional<std::string>& path : {arguments.json_path, arguments.report_path}) {
    if (!path) continue;
    const std::string problem = check_file_writable(*path);
    if (!problem.empty()) fail(exit_cannot_write, problem);
  }

  BenchDocument document{};
  document.version = korvanta_version;
  const int logical_cpus = online_logical_cpus();
  CacheFindings caches = machine_caches("/sys/devices/system/cpu", logical_cpus);
  document.machine = describe_machine(caches.caches, threads);

  // The working array as korvanta-cpu gets it: the default size computed in
  // 64 bits, refused before anything is touched when it cannot be had. With
  // --size auto it is chosen after the working-set sweep.
  std::unique_ptr<double, ReleaseWorkingArray> working_array;
  std::optional<ArraySize> size;
  const auto request = [&](const ArraySize& asked) {
    const WorkingArrayRequest found = request_working_array(asked);
    if (found.array == nullptr) fail(exit_cannot_run, found.refusal);
    working_array.reset(found.array);
    size = asked;
    document.array_bytes = asked.units * bytes_per_unit;
  };
  if (!arguments.auto_size) {
    request({arguments.array_size ? *arguments.array_size : default_array_units(threads), arguments.size_argument,
             threads});
  }
  emit(machine_text(document));

  // Where memory starts, before the array is touched: the sweep's buffer
  // takes what the array leaves, and is released before the array is filled.
  document.working_set_sweep =
      measure_working_sets(threads, caches.caches, logical_cpus, working_set_cap_bytes(document.array_bytes));
  emit(working_set_text(*document.working_set_sweep));
  if (arguments.auto_size) {
    const AutoArraySize chosen = choose_auto_array_size(*document.working_set_sweep, working_memory_limit());
    request({chosen.units, "auto", threads});
    document.size_choice = SizeChoice{document.array_bytes, chosen.reason};
    emit(size_choice_text(*document.size_choice));
  }
  const uint64_t element_count = size->units * doubles_per_unit;
  const uint64_t array_bytes = document.array_bytes;
  double* const array = working_array.get();
  // Touched before its bandwidth is measured, as the sweep touches it: each
  // page on the memory node of the thread that reads it.
  zero_fill_where_read(array, element_count);
  const int repeats = arguments.repeats;
  emit(repeats == 1 ? "\nMeasuring the limits, then the sweep as korvanta-cpu runs it, then the limits again.\n"
                    : "\nMeasuring the limits, then " + std::to_string(repeats) +
                          " times the sweep as korvanta-cpu runs it followed by the limits again.\n");

  std::vector<TeamLimitMeasurement> teams;
  teams.emplace_back(threads, caches.caches, array, array_bytes);
  if (threads > 1) teams.emplace_back(threads / 2, caches.caches, array, array_bytes);
  for (TeamLimitMeasurement& team : teams) team.measure_round();
  std::vector<SweepRecord> sweeps;
  std::string last_report;
  for (int sweep = 0; sweep < repeats; ++sweep) {
    sweeps.push_back(measure_sweep(array, element_count, &last_report));
    for (TeamLimitMeasurement& team : teams) team.measure_round();
  }
  std::vector<std::vector<TeamLimits>> rounds;
  for (const TeamLimitMeasurement& team : teams) {
    document.teams.push_back(team.limits());
    rounds.push_back(team.round_limits());
  }

  SweepEvaluation evaluation = evaluate_sweeps(sweeps, array_bytes, document.teams, full_team_runs);
  document.memory_roof_bytes_per_s = evaluation.memory_roof_bytes_per_s;
  document.cells = std::move(evaluation.cells);
  document.summary = evaluation.summary;
  document.repeats = repeats;
  for (const SweepRecord& sweep : sweeps) document.sweep_wall_seconds.push_back(sweep.wall_seconds);
  document.sweep = {spread_of(document.sweep_wall_seconds).median, evaluation.attainable_ideal_seconds,
                    evaluation.harness_attainable_ideal_seconds};
  document.warnings = caches.warnings;
  const WorkingSetSweep* const sweep = document.working_set_sweep ? &*document.working_set_sweep : nullptr;
  if (sweep != nullptr) {
    for (const std::string& warning : sweep_warnings(*sweep)) document.warnings.push_back(warning);
  }
  document.array_served_by_cache = array_served_by_cache(array_bytes, sweep, caches.caches, logical_cpus);
  const std::string small_array = cache_served_warning(array_bytes, sweep, caches.caches, logical_cpus);
  if (!small_array.empty()) document.warnings.push_back(small_array);
  document.warnings.insert(document.warnings.end(), evaluation.warnings.begin(), evaluation.warnings.end());
  const std::vector<std::string> findings = judge_disturbances(&document, rounds);
  document.warnings.insert(document.warnings.end(), findings.begin(), findings.end());

  emit(limits_text(document) + cells_text(document) + summary_text(document));
  if (!document.warnings.empty()) emit("\n" + warnings_text(document.warnings));
  for (const std::string& finding : findings) std::fprintf(stderr, "korvanta-bench: %s\n", finding.c_str());
  if (arguments.json_path) {
    const std::string problem = write_file_atomically(*arguments.json_path, bench_json(document));
    if (!problem.empty()) fail(exit_cannot_write, problem);
  }
  if (arguments.report_path) {
    // The lines korvanta-cpu prints before the report, then the last
    // sweep's report.
    const std::string preamble = banner_line(korvanta_version) + "\n" + options_hint_line + "\n" +
                                 working_memory_line(size->units) + "\n" + total_threads_line(threads) + "\n";
    const std::string problem = write_file_atomically(*arguments.report_path, preamble + last_report);
    if (!problem.empty()) fail(exit_cannot_write, problem);
  }
  return 0;
}

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "korvanta-bench: %s\n", failure.message.c_str());
    return failure.status;
  }
}
