// korvanta-cluster: korvanta-cpu's sweep on every rank of an MPI job at the
// same time, in lockstep, reported as one machine in korvanta-cpu's format;
// then every rank held against the others, and korvanta-bench's limits of
// each rank and of the whole.
//
//   mpirun [...] korvanta-cluster [--json FILE] [--report FILE]
//                                 [--slow-threshold X] [array size(1024^2)]
//
// The ranks agree before anything is measured (command line, build, SIMD
// target, working arrays, output files): a refusal is one line from rank 0
// and the same exit status on every rank. A failure of one rank after that
// ends the whole job through MPI_Abort, so that no rank waits for it.

#include <omp.h>
#include <sched.h>

#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/atomic_file.h"
#include "bench/bench_json.h"
#include "bench/cache_info.h"
#include "bench/cell_evaluation.h"
#include "bench/machine_description.h"
#include "bench/machine_limits.h"
#include "bench/sweep_report.h"
#include "bench/text_output.h"
#include "bench/working_set_sweep.h"
#include "cluster/cluster_command_line.h"
#include "cluster/cluster_document.h"
#include "cluster/lockstep_observer.h"
#include "cluster/mpi_world.h"
#include "cluster/node_memory.h"
#include "cluster/rank_agreement.h"
#include "cluster/rank_record.h"
#include "cluster/rank_table.h"
#include "cluster/summed_limits.h"
#include "korvanta_version.h"
#include "src/array_refusal.h"
#include "src/first_touch.h"
#include "src/kernels_cpu.h"
#include "src/output_check.h"
#include "src/preamble.h"
#include "src/report.h"
#include "src/simd_target.h"
#include "src/sweep_counts.h"
#include "src/timing_harness.h"
#include "src/working_array.h"

namespace {

constexpr int exit_usage = 1;
constexpr int exit_cannot_run = 2;  // a refusal: the ranks cannot measure as asked
constexpr int exit_cannot_write = report_write_failed_status;
constexpr int exit_bad_report = 4;  // the sweep printed what it never prints

// Multiplies the own times of the rank that has it set: a rank slowed on
// purpose, for the tests of the slow-rank table. Never for a measurement.
constexpr const char* slowdown_variable = "KORVANTA_CLUSTER_TEST_SLOWDOWN";

void say(const std::string& message) {
  // One write, so that the line stays whole next to other ranks' output.
  std::fputs(("korvanta-cluster: " + message + "\n").c_str(), stderr);
}

// A failure of this rank alone, once the ranks measure: the others may be
// waiting for it in a lockstep step, so the whole job ends.
[[noreturn]] void fail_alone(MpiWorld& world, int status, const std::string& message) {
  say(message);
  world.abort(status);
}

// Rank 0 writes to standard output at once; output that cannot be written
// ends the job before anything more is measured.
void emit(MpiWorld& world, const std::string& text) {
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    const int error = errno;
    fail_alone(world, exit_cannot_write,
               std::string("cannot write the report: ") + (error != 0 ? std::strerror(error) : "output error"));
  }
}

// Every rank's refusal (empty: none) goes to rank 0, which prints one line
// for all; true on every rank when any refused.
bool refused_together(MpiWorld& world, const std::vector<std::string>& hosts, const std::string& refusal) {
  const std::vector<std::string> refusals = world.gather(refusal);
  int refused = 0;
  if (world.rank() == 0) {
    const std::string line = agreed_refusal(refusals, hosts);
    if (!line.empty()) {
      say(line);
      refused = 1;
    }
  }
  return world.from_rank0(refused) != 0;
}

// A refusal that rank 0 found for all; true on every rank when there is one.
bool refused_by_rank0(MpiWorld& world, const std::string& refusal) {
  if (world.rank() == 0 && !refusal.empty()) say(refusal);
  return world.from_rank0(refusal.empty() ? 0 : 1) != 0;
}

std::string slowdown_from_environment(double* factor) {
  const char* value = std::getenv(slowdown_variable);
  if (value == nullptr || *value == '\0') return "";
  char* end = nullptr;
  const double parsed = std::strtod(value, &end);
  if (end == value || *end != '\0' || !std::isfinite(parsed) || parsed < 1.0) {
    return std::string(slowdown_variable) + "=" + value + " is no factor of 1 or more";
  }
  *factor = parsed;
  return "";
}

// CPUs in this process's affinity mask; 0 when it cannot be read.
int allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

struct ReleaseWorkingArray {
  void operator()(double* array) const { release_working_array(array); }
};

// What rank 0 needs besides the records to finish.
struct WholeRun {
  const ClusterArguments& arguments;
  const MachineDescription& machine;
  std::vector<uint32_t> row_iters;
  uint64_t total_bytes;
  std::string preamble;      // the lines before the report, as korvanta-cpu prints them
  std::string whole_report;  // from the header to the closing rule
  std::vector<ReportRow> whole_rows;
  double wall_seconds;
};

// The whole's report as the sweep goes: each row with the lockstep times of
// its three cells over the whole's bytes, printed by rank 0 as it comes.
class WholeReportSink : public SweepSink {
 public:
  WholeReportSink(MpiWorld& world, const LockstepObserver& observer, WholeRun* whole)
      : world_(world), observer_(observer), whole_(*whole), csv_(text_) {}

  void begin() override {
    csv_.begin();
    hand_on();
  }

  void row(uint32_t compute_iters, uint64_t /*data_bytes*/, const RowTimes& /*times*/) override {
    whole_.row_iters.push_back(compute_iters);
    const std::vector<CellTimes>& cells = observer_.cells();
    if (cells.size() != 3 * whole_.row_iters.size()) {
      fail_alone(world_, exit_bad_report,
                 "the sweep printed row " + std::to_string(whole_.row_iters.size()) + " after " +
                     std::to_string(cells.size()) + " timed cells");
    }
    const size_t first = cells.size() - 3;
    const RowTimes lockstep{cells[first].lockstep_ms, cells[first + 1].lockstep_ms, cells[first + 2].lockstep_ms};
    whole_.whole_rows.push_back(report_row(compute_iters, whole_.total_bytes, lockstep));
    csv_.row(compute_iters, whole_.total_bytes, lockstep);
    hand_on();
  }

  void end() override {
    csv_.end();
    hand_on();
  }

 private:
  // What the CSV sink printed since the last call, on rank 0 only.
  void hand_on() {
    const std::string out = text_.str();
    text_.str("");
    if (world_.rank() != 0) return;
    emit(world_, out);
    whole_.whole_report += out;
  }

  MpiWorld& world_;
  const LockstepObserver& observer_;
  WholeRun& whole_;
  std::ostringstream text_;
  CsvReportSink csv_;
};

// Rank 0, once every rank's record is in: the ranks' table, the documents
// and the files. Returns the job's exit status.
int finish_on_rank0(MpiWorld& world, const WholeRun& run, const std::vector<std::string>& encoded) {
  std::vector<RankRecord> records;
  try {
    for (const std::string& bytes : encoded) records.push_back(decode_rank_record(bytes));
  } catch (const RecordFormatError& error) {
    fail_alone(world, exit_bad_report, error.what());
  }
  const std::vector<CellName> cells = cells_of_rows(run.row_iters);
  std::vector<RankRates> rates;
  std::vector<RankPlacement> placements;
  std::vector<std::vector<TeamLimits>> ranks_teams;
  std::vector<std::string> warnings;
  for (const RankRecord& record : records) {
    RankRates rank{record.rank, record.host, {}};
    for (size_t c = 0; c < cells.size(); ++c) {
      rank.rates.push_back(own_rate(record.array_bytes, cells[c], record.own_cell_ms[c]));
    }
    rates.push_back(std::move(rank));
    placements.push_back({record.rank, record.host, record.threads, record.allowed_cpus, record.logical_cpus});
    ranks_teams.push_back(record.teams);
    // Alike nodes say alike things (an implausible cache size, an array
    // smaller than the caches): each sentence once.
    for (const std::string& warning : record.warnings) {
      if (std::find(warnings.begin(), warnings.end(), warning) == warnings.end()) warnings.push_back(warning);
    }
  }
  const std::vector<std::string> placement = placement_warnings(placements);
  warnings.insert(warnings.end(), placement.begin(), placement.end());
  const std::vector<CellAcrossRanks> across = cells_across_ranks(cells, rates);
  const std::vector<SlowRank> slow = slow_ranks(across, rates, run.arguments.slow_threshold);

  const BenchDocument whole =
      sweep_document(korvanta_version, whole_machine(run.machine, records), run.total_bytes,
                     summed_teams(ranks_teams, run.total_bytes), run.whole_rows, run.wall_seconds, warnings);
  std::string text = ranks_text(placements, across, slow, run.arguments.slow_threshold);
  if (!whole.warnings.empty()) {
    text += '\n';
    text += warnings_text(whole.warnings);
  }
  emit(world, text);

  if (run.arguments.json_path) {
    const std::string problem =
        write_file_atomically(*run.arguments.json_path, cluster_json(whole, records, slow, run.arguments.slow_threshold));
    if (!problem.empty()) {
      say(problem);
      return exit_cannot_write;
    }
  }
  if (run.arguments.report_path) {
    const std::string problem = write_file_atomically(*run.arguments.report_path, run.preamble + run.whole_report);
    if (!problem.empty()) {
      say(problem);
      return exit_cannot_write;
    }
  }
  return 0;
}

}  // namespace

int run(MpiWorld& world, int argc, char** argv) {
  const bool rank0 = world.rank() == 0;
  const int threads = omp_get_max_threads();

  // --- What the ranks agree on before anything is measured ------------------
  const ClusterArguments arguments = parse_cluster_arguments(argc, argv);
  if (world.any(arguments.show_usage)) {
    if (rank0) emit(world, cluster_usage_text());
    return exit_usage;
  }
  const std::vector<std::string> hosts = world.gather(world.host());

  double slowdown = 1.0;
  std::string setup_refusal = restrict_simd_target_from_environment();
  if (setup_refusal.empty()) setup_refusal = slowdown_from_environment(&slowdown);
  if (refused_together(world, hosts, setup_refusal)) return exit_cannot_run;

  const std::vector<std::string> versions = world.gather(korvanta_version);
  const std::vector<std::string> targets = world.gather(simd_target_name(chosen_simd_target()));
  const std::vector<std::string> thread_counts = world.gather(std::to_string(threads));
  std::string mismatch;
  if (rank0) {
    std::vector<RankIdentity> identities;
    for (size_t r = 0; r < hosts.size(); ++r) {
      identities.push_back({hosts[r], versions[r], targets[r], std::atoi(thread_counts[r].c_str())});
    }
    mismatch = identity_refusal(identities);
  }
  if (refused_by_rank0(world, mismatch)) return exit_cannot_run;

  std::string unwritable;
  for (const std::optional<std::string>& path : {arguments.json_path, arguments.report_path}) {
    if (rank0 && path && unwritable.empty()) unwritable = check_file_writable(*path);
  }
  if (refused_by_rank0(world, unwritable)) return exit_cannot_write;

  // Each rank's working array by korvanta-cpu's rules; ranks on one node
  // must also fit its memory together.
  const ArraySize size{arguments.array_size ? *arguments.array_size : default_array_units(threads),
                       arguments.size_argument, threads};
  const uint64_t element_count = size.units * doubles_per_unit;
  const uint64_t array_bytes = element_count * sizeof(double);
  const WorkingArrayRequest request = request_working_array(size);
  const std::unique_ptr<double, ReleaseWorkingArray> working_array(request.array);
  std::string array_refusal = request.refusal;
  const uint64_t node_elements = world.node_sum(element_count);
  MemoryLimit node_limit = working_memory_limit();
  node_limit.bytes = world.node_min(node_limit.bytes);
  // A rank's own refusal says more than the node's: that check waits for it.
  const bool node_arrays_had = world.node_sum(array_refusal.empty() ? 0 : 1) == 0;
  if (node_arrays_had && world.node_ranks() > 1) {
    array_refusal = node_memory_refusal(world.host(), world.node_ranks(), node_elements, node_limit);
  }
  if (refused_together(world, hosts, array_refusal)) return exit_cannot_run;

  // --- Measuring, every rank at the same time -------------------------------
  double* const array = working_array.get();
  // Touched before its bandwidth is measured, as the sweep touches it.
  zero_fill_where_read(array, element_count);
  const int logical_cpus = online_logical_cpus();
  const CacheFindings caches = machine_caches("/sys/devices/system/cpu", logical_cpus);
  const MachineDescription machine = describe_machine(caches.caches, threads);

  WholeRun whole{arguments, machine, {}, world.sum(array_bytes), "", "", {}, 0};
  const uint64_t total_units = world.sum(size.units);
  const uint64_t total_threads = world.sum(static_cast<uint64_t>(threads));
  whole.preamble = banner_line(korvanta_version) + "\n" + options_hint_line + "\n" + working_memory_line(total_units) +
                   "\n" + total_threads_line(static_cast<int>(total_threads)) + "\n";
  if (rank0) emit(world, whole.preamble);

  std::vector<TeamLimitMeasurement> teams;
  teams.emplace_back(threads, caches.caches, array, array_bytes);
  if (threads > 1) teams.emplace_back(threads / 2, caches.caches, array, array_bytes);
  const auto measure_limits = [&] {
    for (TeamLimitMeasurement& team : teams) {
      world.barrier();
      team.measure_round();
    }
  };
  measure_limits();

  // The sweep exactly as korvanta-cpu runs it, every execution in lockstep;
  // its report is the whole's, printed as it comes.
  LockstepObserver observer(world, slowdown);
  WholeReportSink sink(world, observer, &whole);
  set_execution_observer(&observer);
  const auto start = std::chrono::steady_clock::now();
  run_sweep(array, element_count, sink);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  set_execution_observer(nullptr);
  whole.wall_seconds = elapsed.count();
  if (whole.row_iters.size() != sweep_row_count || observer.cells().size() != 3 * sweep_row_count) {
    fail_alone(world, exit_bad_report,
               "the sweep printed " + std::to_string(whole.row_iters.size()) + " result rows, not " +
                   std::to_string(sweep_row_count));
  }

  measure_limits();

  // --- Every rank's record to rank 0 ----------------------------------------
  RankRecord record;
  record.rank = world.rank();
  record.host = world.host();
  record.threads = threads;
  record.allowed_cpus = allowed_cpus();
  record.array_bytes = array_bytes;
  record.logical_cpus = logical_cpus;
  record.memory_nodes = machine.memory_nodes;
  record.cpu_model = machine.cpu_model;
  for (const TeamLimitMeasurement& team : teams) record.teams.push_back(team.limits());
  for (const CellTimes& cell : observer.cells()) record.own_cell_ms.push_back(cell.own_ms);
  record.warnings = caches.warnings;
  const std::string small_array = cache_served_warning(array_bytes, nullptr, caches.caches, logical_cpus);
  if (!small_array.empty()) record.warnings.push_back(small_array);
  if (slowdown != 1.0) {
    char factor[32];
    std::snprintf(factor, sizeof factor, "%g", slowdown);
    record.warnings.push_back("Rank " + std::to_string(world.rank()) + " on " + world.host() +
                              " multiplied its own times by " + factor + " (" + slowdown_variable +
                              ", a setting for tests): its figures and the whole's are not measurements.");
  }
  const std::vector<ReportRow> own_rows = report_rows(whole.row_iters, array_bytes, record.own_cell_ms);
  record.document_json = bench_json(sweep_document(korvanta_version, machine, array_bytes, record.teams, own_rows,
                                                   whole.wall_seconds, record.warnings));
  const std::vector<std::string> encoded = world.gather(encode_rank_record(record));

  const int status = rank0 ? finish_on_rank0(world, whole, encoded) : 0;
  return world.from_rank0(status);
}

int main(int argc, char** argv) {
  MpiWorld world(&argc, &argv);
  return run(world, argc, argv);
}
