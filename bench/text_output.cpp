/*
 * Turns the results of a benchmark run into the blocks of plain text shown to the user: the
 * machine, its limits, the working-set sweep, the table of cells, the summary and the warnings.
 * Each function builds and returns a string, so writing it out and choosing the order is left to
 * the caller; the footnote of the limits refers to warnings "below", which therefore have to
 * follow. Rates arrive in operations or bytes per second and are divided by 1e9 only when
 * formatted. Headings and rows repeat the same column widths in separate format strings, so a
 * width has to change in both.
 */
#include "bench/text_output.h"

#include <cmath>

#include "bench/byte_size.h"
#include "bench/run_disturbance.h"
#include "bench/text_format.h"
#include "bench/cell_evaluation.h"
#include "src/timing_harness.h"
#include "src/working_array.h"

namespace {

// Reads only the type and the iteration count of the mark, never its value, so a caller without a
// value can pass any number there, as cells_text does with 0.0.
std::string cell_name(const CellMark& mark) {
  // The string plural returns is a temporary that lives until the end of the full expression, so
  // its c_str() stays valid while format copies the text. The other calls here rely on the same
  // rule.
  return format("%s at %s", element_type_name(mark.type),
                plural(mark.compute_iters, "iteration", "iterations").c_str());
}

// "398.12 / 390.20 / 350.01" in units of 10^9, followed by " *" when it is
// disturbed; "-" for a figure not measured.
std::string spread_text(const Spread& spread) {
  // The best figure speaks for all three: spread_of makes every figure NaN when no sample is left,
  // and the unmeasured defaults are NaN throughout. The test comes first, so such a spread never
  // shows the mark.
  if (std::isnan(spread.best)) return "-";
  // Three figures below 1000 take at most 24 characters, or 26 with the mark, and so fit the
  // 27-character columns of the tables. Wider figures are not cut but push the rest of the row to
  // the right.
  return format("%.2f / %.2f / %.2f%s", spread.best / 1e9, spread.median / 1e9, spread.worst / 1e9,
                spread.disturbed ? " *" : "");
}

// Tells limits_text whether the footnote explaining the mark is needed; the first disturbed spread
// settles it.
bool any_disturbed(const TeamLimits& team) {
  for (const TypeLimits& limits : team.types) {
    // The list holds addresses because a list of the spreads themselves would copy each one.
    for (const Spread* spread : {&limits.add, &limits.multiply, &limits.mix, &limits.fma}) {
      if (spread->disturbed) return true;
    }
  }
  for (const ReadLimit& read : team.reads) {
    if (read.rate.disturbed) return true;
  }
  return false;
}

const char* short_bound(Bound bound) {
  // Without a default case a compiler can warn when a new bound is added and not named here. A new
  // code also needs an entry in both legends of cells_text and at most four characters, the width
  // of its column.
  switch (bound) {
    case Bound::memory: return "mem";
    case Bound::additions: return "add";
    case Bound::multiplications: return "mul";
    case Bound::operations: return "ops";
    case Bound::shuffles: return "shf";
    case Bound::additions_with_shuffles: return "a+s";
  }
  // Reached only by a value outside the cases above; it keeps the result a valid string for %s.
  return "?";
}

// The transposes' shuffles of float and double, alone and beside additions,
// and how the compute figures were timed; nothing for limits measured
// before shuffles were.
std::string shuffle_text(const TeamLimits& team) {
  const ComputeTiming& timing = team.compute_timing;
  // Zero is the default of the field, so it marks limits that carry no timing. The empty string
  // then adds nothing to the team's text.
  if (timing.runs_per_round == 0) return "";
  std::string proportions;
  const std::vector<double>& shares = timing.shuffles_per_addition;
  for (size_t i = 0; i < shares.size(); ++i) {
    // The first share gets no separator, the last gets " and ", those between get commas: 0.5, 1
    // and 2 are joined as "0.5, 1 and 2". A single share counts as the first and so stands alone.
    proportions += format("%s%g", i == 0 ? "" : i + 1 == shares.size() ? " and " : ", ", shares[i]);
  }
  std::string text =
      format("  %-7s %-27s %s\n", "Gop/s", "shuffles of the transposes",
             format("with additions (%s%s shuffles per addition)", shares.size() > 1 ? "the best of " : "",
                    proportions.c_str())
                 .c_str());
  // int32 has no row because its shuffle figures are NaN by definition.
  for (const ElementType type : {ElementType::float32, ElementType::float64}) {
    const TypeLimits& limits = team.types[type_index(type)];
    text += format("  %-7s %-27s %s\n", element_type_name(type), spread_text(limits.shuffle).c_str(),
                   spread_text(limits.add_shuffle_mix).c_str());
  }
  // The run length is stored in seconds and shown in milliseconds; %g drops trailing zeros, so
  // 0.02 prints as "20 ms".
  text += format("  Each compute figure: %s of %g ms in each of %s, timed by the wall clock.\n",
                 plural(timing.runs_per_round, "run", "runs").c_str(), timing.run_seconds * 1e3,
                 plural(timing.rounds, "round", "rounds").c_str());
  return text;
}

// " (plain+t0:16384, the best of 4 ways)" for the array's read.
std::string array_read_text(const ReadLimit& read) {
  // The field is filled for memory only and is empty by default. The texts returned below begin
  // with a space, so the caller can append them directly to a phrase.
  if (read.array_read.empty()) return "";
  if (read.array_reads.size() <= 1) return format(" (%s)", read.array_read.c_str());
  return format(" (%s, the best of %zu ways)", read.array_read.c_str(), read.array_reads.size());
}

std::string team_text(const TeamLimits& team, int repeats) {
  // A single sweep has no "between", hence the separate wording.
  const std::string when = repeats == 1 ? std::string("before and after the sweep")
                                        : format("before, between and after the %d sweeps", repeats);
  std::string text = format("On %s, best / median / worst over the measurements %s:\n",
                            plural(team.threads, "thread", "threads").c_str(), when.c_str());
  text += format("  %-7s %-27s %-27s %-27s %s\n", "Gop/s", "additions", "multiplications", "even mix",
                 "fused multiply-adds (2 each)");
  // A type without fused multiply-adds, such as int32, still gets its row, with "-" in that
  // column.
  for (const ElementType type : element_types) {
    const TypeLimits& limits = team.types[type_index(type)];
    text += format("  %-7s %-27s %-27s %-27s %s\n", element_type_name(type), spread_text(limits.add).c_str(),
                   spread_text(limits.multiply).c_str(), spread_text(limits.mix).c_str(),
                   spread_text(limits.fma).c_str());
  }
  text += shuffle_text(team);
  for (const ReadLimit& read : team.reads) {
    // Memory is described by the one array the whole team reads, a cache level by the share each
    // thread reads. The choice rests on the exact level name "memory".
    const std::string what =
        read.level == "memory"
            ? "reading the working array" + array_read_text(read)
            : format("reading %s per thread", readable_bytes(read.bytes_per_thread).c_str());
    text += format("  %-7s %-27s GB/s, %s\n", read.level.c_str(), spread_text(read.rate).c_str(), what.c_str());
  }
  return text;
}

std::string plateau_text(const Plateau& plateau) {
  return format("%s %s - %s at %.1f GB/s", plateau.name.c_str(), approximate_bytes(plateau.from_bytes).c_str(),
                approximate_bytes(plateau.to_bytes).c_str(), plateau.read_bytes_per_s / 1e9);
}

}  // namespace

// Builds the text in sections, each left out when the sweep holds no data for it, so an unfinished
// or shortened sweep still gives whole sentences.
std::string working_set_text(const WorkingSetSweep& sweep) {
  std::string text = format(
      "\nThe read of %s over working sets of growing size, best / median / worst of %d reads each, in GB/s "
      "(the sweep took %.1f s):\n",
      plural(sweep.threads, "thread", "threads").c_str(), sweep.repetitions, sweep.seconds);
  for (const WorkingSetPoint& point : sweep.points) {
    text += format("  %-10s %s\n", approximate_bytes(point.bytes).c_str(), spread_text(point.rate).c_str());
  }
  if (!sweep.plateaus.empty()) {
    // The tolerance is a fraction: 0.05 prints as "5 %".
    text += format("Plateaus, within %.0f %% (the reads' own noise):", 100 * sweep.tolerance);
    // Starting with a space and switching to "; " after the first entry avoids a separator at the
    // end. The thread list below and the kernel tuning in machine_text work the same way.
    const char* separator = " ";
    for (const Plateau& plateau : sweep.plateaus) {
      text += separator + plateau_text(plateau);
      separator = "; ";
    }
    text += ".\n";
  }
  // Built ahead of the branches because both outcomes, memory found or not, quote it. Zero bytes
  // stands for no cache reported.
  const std::string reported =
      sweep.reported_last_level_bytes > 0
          ? format("the system reports %s of last-level cache in all",
                   readable_bytes(sweep.reported_last_level_bytes).c_str())
          : std::string("the system reports no cache");
  if (sweep.memory_from_bytes) {
    // Adding 2^20 - 1 before the shift rounds up to whole MiB: 5,000,000 bytes become 5 MiB, while
    // exactly 4 MiB stays 4. Rounding down would name a size below the point where memory starts.
    text += format("memory from %llu MiB (%s).\n",
                   static_cast<unsigned long long>((*sweep.memory_from_bytes + (uint64_t{1} << 20) - 1) >> 20),
                   reported.c_str());
  } else if (!sweep.points.empty()) {
    // The emptiness test in the condition is what permits back(). The last point is the largest
    // because the working sets grow.
    text += format("memory not found up to %s (%s).\n", approximate_bytes(sweep.points.back().bytes).c_str(),
                   reported.c_str());
  }
  if (!sweep.memory_by_threads.empty()) {
    text += format("The read of %s by threads, best GB/s:", approximate_bytes(sweep.memory_by_threads_bytes).c_str());
    const char* separator = " ";
    for (const ThreadsRead& read : sweep.memory_by_threads) {
      text += format("%s%s %.1f", separator, plural(read.threads, "thread", "threads").c_str(),
                     read.rate.best / 1e9);
      separator = ", ";
    }
    text += ".\n";
  }
  return text;
}

std::string size_choice_text(const SizeChoice& choice) {
  // The shift drops any part of a MiB. The casts are needed because uint64_t is not unsigned long
  // long on every platform, and %llu expects exactly that type.
  return format("--size auto: the working array holds %llu MiB (size %llu), %s.\n",
                static_cast<unsigned long long>(choice.array_bytes >> 20),
                static_cast<unsigned long long>(choice.array_bytes / bytes_per_unit), choice.reason.c_str());
}

std::string machine_text(const BenchDocument& document) {
  const MachineDescription& machine = document.machine;
  std::string text = "korvanta-bench (" + document.version + ")\n";
  text += format("Processor: %s, with %s and %s.\n", machine.cpu_model ? machine.cpu_model->c_str() : "not named",
                 plural(machine.logical_cpus, "logical CPU", "logical CPUs").c_str(),
                 plural(machine.memory_nodes, "memory node", "memory nodes").c_str());
  for (const CacheLevel& cache : machine.caches) {
    const std::string sharing = cache.shared_by_cpus == 1
                                    ? std::string("for each logical CPU")
                                    : "shared by " + plural(cache.shared_by_cpus, "logical CPU", "logical CPUs");
    text += format("Its L%d %s cache holds %s %s (from %s).\n", cache.level, cache.kind.c_str(),
                   readable_bytes(cache.bytes).c_str(), sharing.c_str(), cache.source.c_str());
  }
  // A value is put in quotes so that a variable set to an empty string, shown as "", can be told
  // from one that is not set.
  const auto setting = [](const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : std::string("not set");
  };
  text += format("The kernels run on the %s SIMD target with %s (OMP_PLACES %s, OMP_PROC_BIND %s).\n",
                 machine.simd_target.c_str(), plural(machine.threads, "OpenMP thread", "OpenMP threads").c_str(),
                 setting(machine.omp_places).c_str(), setting(machine.omp_proc_bind).c_str());
  if (!machine.kernel_tuning.empty()) {
    text += "Its kernel tuning:";
    const char* separator = " ";
    for (const auto& [name, value] : machine.kernel_tuning) {
      text += format("%s%s %llu", separator, name.c_str(), static_cast<unsigned long long>(value));
      separator = ", ";
    }
    text += ".\n";
  }
  // Zero means the size has not been chosen yet; size_choice_text reports it once it is.
  if (document.array_bytes == 0) {
    text += format("Built with %s; the working array is chosen after the working-set sweep (--size auto).\n",
                   machine.compiler.c_str());
  } else {
    text += format("Built with %s; the working array holds %s.\n", machine.compiler.c_str(),
                   readable_bytes(document.array_bytes).c_str());
  }
  // Three plans per count, float, double and int32, as kernel_plans lists them.
  const std::vector<KernelPlan>& plans = machine.kernel_plans;
  if (!plans.empty()) {
    text +=
        "The kernel of each cell: its chains, element vectors side by side (x), lanes in flight, rounds per step, "
        "fused additions, tiles, row prefetch distance in bytes, next group fetched, kernels chosen between at run "
        "time:\n";
    // Testing i + 2 keeps all three accesses in range and skips an incomplete last group: with 7
    // plans the loop prints those from 0 and 3 and stops at 6. Writing size() - 2 instead would
    // wrap around for fewer than two plans.
    for (size_t i = 0; i + 2 < plans.size(); i += 3) {
      text += format("%5u | float %s | double %s | int32 %s\n", plans[i].compute_iters, plan_summary(plans[i]).c_str(),
                     plan_summary(plans[i + 1]).c_str(), plan_summary(plans[i + 2]).c_str());
    }
  }
  return text;
}

std::string limits_text(const BenchDocument& document) {
  std::string text = "\nThis machine's limits, in 10^9 operations or bytes per second.\n";
  bool disturbed = false;
  for (const TeamLimits& team : document.teams) {
    text += team_text(team, document.repeats);
    // The flag gathers over the teams, so one footnote after the last team serves them all.
    disturbed = disturbed || any_disturbed(team);
  }
  if (disturbed) text += "  * disturbed, not the machine's limit (see the warnings below)\n";
  return text;
}

// Expects the cells in groups of three per iteration count, in the order of element_types, since
// the headings come from that list and the rows from the position alone.
std::string cells_text(const BenchDocument& document) {
  // Decides the layout: with several sweeps there is one more column, the spread, and the legend,
  // heading and rows all have to follow this one flag.
  const bool repeated = document.repeats > 1;
  // Below where memory starts the roof is the cache-served read of this
  // array, and is called so.
  const std::string roof = document.array_served_by_cache
                               ? format("roof of this run, the cache-served read of this %s array,",
                                        readable_bytes(document.array_bytes).c_str())
                               : std::string("memory roof of this run");
  std::string text = format(
      "\nThe %s is %.2f GB/s: the best of the whole team's read of the array and of every cell's bandwidth%s.\n",
      roof.c_str(), document.memory_roof_bytes_per_s / 1e9, repeated ? " in every sweep" : "");
  // There may be no best walk, and the teams may be empty, so both are checked before use. The
  // first team's reads must not be empty; memory comes last among them, so back() is the read of
  // the array.
  const CellResult* walk = best_walk(document.cells);
  if (walk != nullptr && !document.teams.empty()) {
    text += format("The array's read reached %.2f GB/s, the walks at most %.2f GB/s (%s).\n",
                   document.teams.front().reads.back().rate.best / 1e9, walk->bandwidth_bytes_per_s / 1e9,
                   cell_name({0.0, walk->type, walk->compute_iters}).c_str());
  }
  if (repeated) {
    text += format(
        "Per cell, at the median of the %d sweeps: the report's rate (10^9 operations per second), its spread over "
        "the sweeps (relative interquartile range, %%), its bandwidth (GB/s), the roofline efficiency, the "
        "attainable efficiency and its bound (mem = memory, add = additions, mul = multiplications, ops = all "
        "operations at the best mix, shf = shuffles, a+s = additions with shuffles).\n",
        document.repeats);
  } else {
    text +=
        "Per cell: the report's rate (10^9 operations per second) and bandwidth (GB/s), the roofline efficiency, "
        "the attainable efficiency and its bound (mem = memory, add = additions, mul = multiplications, ops = all "
        "operations at the best mix, shf = shuffles, a+s = additions with shuffles).\n";
  }
  text += format("%5s", "iters");
  for (const ElementType type : element_types) {
    // The inner format turns %% into a single percent sign. The outer one receives the result as
    // an argument, not as a pattern, so that sign is not interpreted again.
    text += repeated
                ? format(" | %-45s", format("%s: rate  iqr%%  GB/s  roofline  attainable", element_type_name(type)).c_str())
                : format(" | %-36s", format("%s: rate  GB/s  roofline  attainable", element_type_name(type)).c_str());
  }
  text += "\n";
  for (size_t i = 0; i < document.cells.size(); ++i) {
    const CellResult& cell = document.cells[i];
    // The position within the group drives the row: cell 0 writes the iteration count, cells 1 and
    // 2 only add columns, and cell 2 ends the line.
    if (i % 3 == 0) text += format("%5u", cell.compute_iters);
    text += format(" | %8.2f", cell.rate_ops_per_s / 1e9);
    // The spread is stored as a fraction, so 0.012 shows as 1.2 under the percent heading.
    if (repeated) text += format(" %6.1f", 100 * cell.rate_relative_iqr);
    text += format(" %7.2f %7.3f %7.3f %-4s", cell.bandwidth_bytes_per_s / 1e9, cell.roofline_efficiency,
                   cell.attainable_efficiency, short_bound(cell.bound));
    if (i % 3 == 2) text += "\n";
  }
  return text;
}

// Needs at least one team, because the first one supplies the thread count and is read without a
// check.
std::string summary_text(const BenchDocument& document) {
  const Summary& summary = document.summary;
  const SweepTimes& sweep = document.sweep;
  const int threads = document.teams.front().threads;
  std::string text = "\n";
  text += format("The lowest roofline efficiency is %.3f (%s); the median is %.3f (%s).\n",
                 summary.lowest_roofline.value, cell_name(summary.lowest_roofline).c_str(),
                 summary.median_roofline.value, cell_name(summary.median_roofline).c_str());
  text += format("The lowest attainable efficiency is %.3f (%s); the median is %.3f (%s).\n",
                 summary.lowest_attainable.value, cell_name(summary.lowest_attainable).c_str(),
                 summary.median_attainable.value, cell_name(summary.median_attainable).c_str());
  const std::string took =
      document.repeats == 1 ? std::string("The sweep took") : format("The %d sweeps took at the median", document.repeats);
  // The last figure is measured time over ideal time: 12 s against an ideal of 10 s prints 1.200,
  // and 1.000 would mean no loss at all.
  text += format(
      "%s %.2f s; %d executions of every cell at the attainable time of all %s would take %.2f s, "
      "so it took %.3f times that.\n",
      took.c_str(), sweep.wall_seconds, executions_per_cell, plural(threads, "thread", "threads").c_str(),
      sweep.attainable_ideal_seconds, sweep.wall_seconds / sweep.attainable_ideal_seconds);
  // The half team has threads / 2 members, rounded down, so 7 threads give 3. A single thread has
  // no half team, and the text then counts one untimed execution on top of the full team's runs.
  const std::string executions =
      threads > 1 ? format("%d timed executions of every cell on %s and %d timed plus 1 untimed on %s", full_team_runs,
                           plural(threads, "thread", "threads").c_str(), half_team_runs,
                           plural(threads / 2, "thread", "threads").c_str())
                  : format("%d executions of every cell on 1 thread, 1 of them untimed", full_team_runs + 1);
  text += format(
      "The harness really runs %s; each at its own team's attainable time they would take %.2f s, so the sweep "
      "took %.3f times that.\n",
      executions.c_str(), sweep.harness_attainable_ideal_seconds,
      sweep.wall_seconds / sweep.harness_attainable_ideal_seconds);
  // A spread over sweeps needs more than one of them, so a single sweep ends the summary here.
  if (document.repeats > 1) {
    std::vector<double> spreads;
    size_t unstable = 0;
    for (const CellResult& cell : document.cells) {
      spreads.push_back(cell.rate_relative_iqr);
      if (cell.unstable) ++unstable;
    }
    const size_t all = document.cells.size();
    // Zero is tested before the total, so an empty list of cells reads "no cell is unstable" and
    // not "all 0 cells". The cells are named only when some but not all are unstable.
    const std::string unstable_text =
        unstable == 0     ? std::string("no cell is unstable")
        : unstable == all ? format("all %zu cells are unstable", all)
                          : format("%zu of %zu %s unstable: %s", unstable, all, unstable == 1 ? "cell is" : "cells are",
                                   unstable_cells_named(document.cells).c_str());
    // This is the median over the cells of each cell's own relative range. spread_of leaves out
    // NaN entries and, for an even number of cells, averages the middle two.
    text += format("Over the %d sweeps the cells' rates spread by %.1f %% at the median (relative interquartile "
                   "range); %s.\n",
                   document.repeats, 100 * spread_of(spreads).median, unstable_text.c_str());
  }
  return text;
}

// Gives an empty string when there are no warnings, so the caller can write the result without
// testing the list.
std::string warnings_text(const std::vector<std::string>& warnings) {
  std::string text;
  for (const std::string& warning : warnings) text += "Warning: " + warning + "\n";
  return text;
}
