#include "bench/bench_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "bench/cell_evaluation.h"
#include "bench/json_writer.h"

namespace {

// A limit's spread, with the disturbed-run checks' verdict.
void write_spread(JsonWriter& json, const char* name, const Spread& spread) {
  json.key(name).begin_inline_object();
  json.key("best").value(spread.best);
  json.key("median").value(spread.median);
  json.key("worst").value(spread.worst);
  json.key("disturbed").value(spread.disturbed);
  json.end_inline_object();
}

void write_plan(JsonWriter& json, const KernelPlan& plan) {
  json.key("kernel_plan").begin_inline_object();
  json.key("chains").value(plan.chains);
  json.key("vector_lanes").value(plan.vector_lanes);
  json.key("elements_side_by_side").value(plan.elements_side_by_side);
  json.key("lanes_in_flight").value(plan.lanes_in_flight);
  json.key("rounds_per_step").value(plan.rounds_per_step);
  json.key("rounds_loop_kept").boolean(plan.rounds_loop_kept);
  json.key("fused_additions").value(plan.fused_additions);
  json.key("fused_formations").value(plan.fused_formations);
  json.key("first_additions_merged").boolean(plan.first_additions_merged);
  json.key("tiles_in_registers").boolean(plan.tiles_in_registers);
  json.key("tiles_ahead").value(plan.tiles_ahead);
  json.key("row_prefetch_bytes").value(plan.row_prefetch_bytes);
  json.key("next_group_prefetch").boolean(plan.next_group_prefetch);
  json.key("kernels_to_choose_from").value(plan.kernels_to_choose_from);
  json.end_inline_object();
}

// The plan of a cell, if the document holds one.
const KernelPlan* plan_of_cell(const std::vector<KernelPlan>& plans, const CellResult& cell) {
  for (const KernelPlan& plan : plans) {
    if (plan.compute_iters == cell.compute_iters && element_type_name(cell.type) == std::string(plan.type)) return &plan;
  }
  return nullptr;
}

void write_cell(JsonWriter& json, const CellResult& cell, const KernelPlan* plan) {
  json.begin_inline_object();
  json.key("type").value(element_type_name(cell.type));
  json.key("compute_iters").value(cell.compute_iters);
  json.key("ops_per_byte").value(cell.ops_per_byte);
  json.key("rate_ops_per_s").value(cell.rate_ops_per_s);
  json.key("bandwidth_bytes_per_s").value(cell.bandwidth_bytes_per_s);
  json.key("roofline_efficiency").value(cell.roofline_efficiency);
  json.key("attainable_seconds").value(cell.attainable_seconds);
  json.key("attainable_efficiency").value(cell.attainable_efficiency);
  json.key("bound").value(bound_name(cell.bound));
  json.key("samples").begin_inline_object();
  json.key("seconds").values(cell.samples.seconds);
  json.key("rate_ops_per_s").values(cell.samples.rate_ops_per_s);
  json.key("bandwidth_bytes_per_s").values(cell.samples.bandwidth_bytes_per_s);
  json.end_inline_object();
  json.key("rate_spread").begin_inline_object();
  json.key("best").value(cell.rate_spread.best);
  json.key("median").value(cell.rate_spread.median);
  json.key("worst").value(cell.rate_spread.worst);
  json.key("relative_iqr").value(cell.rate_relative_iqr);
  json.end_inline_object();
  json.key("executions_seconds").begin_array();
  for (const std::vector<double>& sweep : cell.executions_seconds) json.values(sweep);
  json.end_array();
  json.key("unstable").value(cell.unstable);
  if (plan != nullptr) write_plan(json, *plan);
  json.end_inline_object();
}

void write_machine(JsonWriter& json, const MachineDescription& machine) {
  json.key("machine").begin_object();
  json.key("cpu_model").value(machine.cpu_model);
  json.key("logical_cpus").value(machine.logical_cpus);
  json.key("memory_nodes").value(machine.memory_nodes);
  json.key("caches").begin_array();
  for (const CacheLevel& cache : machine.caches) {
    json.begin_inline_object();
    json.key("level").value(cache.level);
    json.key("kind").value(cache.kind);
    json.key("bytes").value(cache.bytes);
    json.key("shared_by_cpus").value(cache.shared_by_cpus);
    json.key("source").value(cache.source);
    json.end_inline_object();
  }
  json.end_array();
  json.key("simd_target").value(machine.simd_target);
  json.key("kernel_tuning").begin_inline_object();
  for (const auto& [name, value] : machine.kernel_tuning) json.key(name.c_str()).value(value);
  json.end_inline_object();
  json.key("threads").value(machine.threads);
  json.key("omp_places").value(machine.omp_places);
  json.key("omp_proc_bind").value(machine.omp_proc_bind);
  json.key("compiler").value(machine.compiler);
  json.end_object();
}

void write_compute(JsonWriter& json, const char* name, const TypeLimits (&types)[3]) {
  json.key(name).begin_object();
  for (const ElementType type : element_types) {
    const TypeLimits& limits = types[type_index(type)];
    json.key(element_type_name(type)).begin_object();
    write_spread(json, "add_ops_per_s", limits.add);
    write_spread(json, "multiply_ops_per_s", limits.multiply);
    write_spread(json, "mix_ops_per_s", limits.mix);
    if (is_floating(type)) write_spread(json, "fma_flops_per_s", limits.fma);
    if (is_floating(type)) write_spread(json, "shuffle_ops_per_s", limits.shuffle);
    if (is_floating(type)) write_spread(json, "add_shuffle_mix_ops_per_s", limits.add_shuffle_mix);
    json.end_object();
  }
  json.end_object();
}

void write_team(JsonWriter& json, const TeamLimits& team) {
  json.begin_object();
  json.key("threads").value(team.threads);
  write_compute(json, "compute", team.types);
  write_compute(json, "compute_cpu_time", team.cpu_time_types);
  json.key("read_bytes_per_s").begin_array();
  for (const ReadLimit& read : team.reads) {
    json.begin_object();
    json.key("level").value(read.level);
    json.key("working_set_bytes").value(read.working_set_bytes);
    write_spread(json, "rate", read.rate);
    if (read.level == "memory") {
      json.key("read_variant").value(read.array_read);
      json.key("variants").begin_array();
      for (const ArrayReadRate& variant : read.array_reads) {
        json.begin_object();
        json.key("read").value(variant.read);
        write_spread(json, "rate", variant.rate);
        json.end_object();
      }
      json.end_array();
    }
    json.end_object();
  }
  json.end_array();
  json.end_object();
}

// How the whole team's compute figures were timed, and the runs per round
// of each team.
void write_probe_timing(JsonWriter& json, const std::vector<TeamLimits>& teams) {
  const ComputeTiming& timing = teams.empty() ? ComputeTiming{} : teams.front().compute_timing;
  json.key("probe_timing").begin_object();
  json.key("clock").value("wall");
  json.key("run_seconds").value(timing.run_seconds);
  json.key("runs_per_round").begin_array();
  for (const TeamLimits& team : teams) json.value(team.compute_timing.runs_per_round);
  json.end_array();
  json.key("rounds").value(timing.rounds);
  json.key("add_shuffle_mix_shuffles_per_addition").begin_array();
  for (const double share : timing.shuffles_per_addition) json.value(share);
  json.end_array();
  json.end_object();
}

void write_kernel_work(JsonWriter& json, const KernelWork& kernel) {
  json.key("kernel_work").begin_object();
  json.key("transpose_shuffles_per_element").begin_inline_object();
  for (const ElementType type : element_types) {
    json.key(element_type_name(type)).value(kernel.transpose_shuffles[type_index(type)]);
  }
  json.end_inline_object();
  json.key("merge_first_additions").boolean(kernel.merge_first_additions);
  json.end_object();
}

void write_rate(JsonWriter& json, const Spread& rate) {
  json.begin_inline_object();
  json.key("best").value(rate.best);
  json.key("median").value(rate.median);
  json.key("worst").value(rate.worst);
  json.end_inline_object();
}

void write_working_set_sweep(JsonWriter& json, const std::optional<WorkingSetSweep>& found) {
  json.key("working_set_sweep");
  if (!found) {
    json.null();
    return;
  }
  const WorkingSetSweep& sweep = *found;
  json.begin_object();
  json.key("threads").value(sweep.threads);
  json.key("seconds").value(sweep.seconds);
  json.key("repetitions").value(sweep.repetitions);
  json.key("cap_bytes").value(sweep.cap_bytes);
  json.key("stopped_at_cap").value(sweep.stopped_at_cap);
  json.key("settled").value(sweep.settled);
  json.key("sysfs_last_level_bytes").value(sweep.reported_last_level_bytes);
  json.key("noise").value(sweep.tolerance);
  std::vector<uint64_t> sizes;
  for (const WorkingSetPoint& point : sweep.points) sizes.push_back(point.bytes);
  json.key("sizes_bytes").counts(sizes);
  json.key("read_bytes_per_s").begin_array();
  for (const WorkingSetPoint& point : sweep.points) write_rate(json, point.rate);
  json.end_array();
  json.key("plateaus").begin_array();
  for (const Plateau& plateau : sweep.plateaus) {
    json.begin_inline_object();
    json.key("name").value(plateau.name);
    json.key("from_bytes").value(plateau.from_bytes);
    json.key("to_bytes").value(plateau.to_bytes);
    json.key("read_bytes_per_s").value(plateau.read_bytes_per_s);
    json.key("memory").value(plateau.memory);
    json.end_inline_object();
  }
  json.end_array();
  json.key("memory_from_bytes");
  if (sweep.memory_from_bytes) {
    json.value(*sweep.memory_from_bytes);
  } else {
    json.null();
  }
  json.key("memory_by_threads_bytes").value(sweep.memory_by_threads_bytes);
  json.key("memory_by_threads").begin_array();
  for (const ThreadsRead& read : sweep.memory_by_threads) {
    json.begin_inline_object();
    json.key("threads").value(read.threads);
    json.key("read_bytes_per_s");
    write_rate(json, read.rate);
    json.end_inline_object();
  }
  json.end_array();
  json.end_object();
}

void write_mark(JsonWriter& json, const char* name, const CellMark& mark) {
  json.key(name).begin_inline_object();
  json.key("value").value(mark.value);
  json.key("type").value(element_type_name(mark.type));
  json.key("compute_iters").value(mark.compute_iters);
  json.end_inline_object();
}

}  // namespace

std::string bench_json(const BenchDocument& document) {
  JsonWriter json;
  json.begin_object();
  json.key("format").value(bench_json_format);
  json.key("version").value(document.version);
  write_machine(json, document.machine);
  json.key("array_bytes").value(document.array_bytes);
  json.key("array_served_by_cache").value(document.array_served_by_cache);
  json.key("size_choice");
  if (document.size_choice) {
    json.begin_inline_object();
    json.key("auto").value(true);
    json.key("array_bytes").value(document.size_choice->array_bytes);
    json.key("reason").value(document.size_choice->reason);
    json.end_inline_object();
  } else {
    json.null();
  }
  write_working_set_sweep(json, document.working_set_sweep);
  json.key("teams").begin_array();
  for (const TeamLimits& team : document.teams) write_team(json, team);
  json.end_array();
  write_probe_timing(json, document.teams);
  write_kernel_work(json, document.teams.empty() ? KernelWork{} : document.teams.front().kernel);
  json.key("memory_roof_bytes_per_s").value(document.memory_roof_bytes_per_s);
  if (const CellResult* walk = best_walk(document.cells)) {
    json.key("best_walk").begin_inline_object();
    json.key("bandwidth_bytes_per_s").value(walk->bandwidth_bytes_per_s);
    json.key("type").value(element_type_name(walk->type));
    json.key("compute_iters").value(walk->compute_iters);
    json.end_inline_object();
  }
  json.key("cells").begin_array();
  for (const CellResult& cell : document.cells) write_cell(json, cell, plan_of_cell(document.machine.kernel_plans, cell));
  json.end_array();
  json.key("summary").begin_object();
  write_mark(json, "lowest_roofline_efficiency", document.summary.lowest_roofline);
  write_mark(json, "median_roofline_efficiency", document.summary.median_roofline);
  write_mark(json, "lowest_attainable_efficiency", document.summary.lowest_attainable);
  write_mark(json, "median_attainable_efficiency", document.summary.median_attainable);
  json.end_object();
  json.key("sweep").begin_inline_object();
  json.key("wall_seconds").value(document.sweep.wall_seconds);
  json.key("attainable_ideal_seconds").value(document.sweep.attainable_ideal_seconds);
  json.key("harness_attainable_ideal_seconds").value(document.sweep.harness_attainable_ideal_seconds);
  json.end_inline_object();
  json.key("repeats").value(document.repeats);
  json.key("sweeps").begin_array();
  for (const double wall_seconds : document.sweep_wall_seconds) {
    json.begin_inline_object();
    json.key("wall_seconds").value(wall_seconds);
    json.end_inline_object();
  }
  json.end_array();
  json.key("warnings").begin_array();
  for (const std::string& warning : document.warnings) json.value(warning);
  json.end_array();
  json.end_object();
  return json.text.substr(1) + "\n";  // without the first member's line break
}
