#include "bench/cell_evaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "bench/byte_size.h"
#include "src/report.h"

namespace {

std::string iterations_text(uint32_t compute_iters) {
  return std::to_string(compute_iters) + (compute_iters == 1 ? " iteration" : " iterations");
}

}  // namespace

double memory_roof(const TeamLimits& whole_team, const std::vector<ReportRow>& rows) {
  double roof = whole_team.reads.back().rate.best;
  for (const ReportRow& row : rows) {
    for (const ReportFigures& figures : row.types) roof = std::fmax(roof, from_giga(figures.giga_bytes_per_s));
  }
  return roof;
}

const CellResult* best_walk(const std::vector<CellResult>& cells) {
  const CellResult* best = nullptr;
  for (const CellResult& cell : cells) {
    if (best == nullptr || cell.bandwidth_bytes_per_s > best->bandwidth_bytes_per_s) best = &cell;
  }
  return best;
}

Ceilings team_ceilings(const TeamLimits& team, ElementType type, double memory_bytes_per_s) {
  const TypeLimits& limits = team.types[type_index(type)];
  return {memory_bytes_per_s,  limits.add.best,     limits.multiply.best, best_compute_rate(limits),
          limits.shuffle.best, limits.add_shuffle_mix.best};
}

std::string limit_name(Bound bound, const TeamLimits& team, ElementType type) {
  const TypeLimits& limits = team.types[type_index(type)];
  const std::string compute = std::string("teams[0].compute.") + element_type_name(type) + ".";
  switch (bound) {
    case Bound::memory: return "memory_roof_bytes_per_s";
    case Bound::additions: return compute + "add_ops_per_s";
    case Bound::multiplications: return compute + "multiply_ops_per_s";
    case Bound::operations: {
      // Whichever of the three figures best_compute_rate took.
      const double best = best_compute_rate(limits);
      if (best == limits.add.best) return compute + "add_ops_per_s";
      if (best == limits.multiply.best) return compute + "multiply_ops_per_s";
      return compute + "mix_ops_per_s";
    }
    case Bound::shuffles: return compute + "shuffle_ops_per_s";
    case Bound::additions_with_shuffles: return compute + "add_shuffle_mix_ops_per_s";
  }
  return "?";
}

SweepEvaluation evaluate_sweep(const std::vector<ReportRow>& rows, uint64_t data_bytes,
                               const std::vector<TeamLimits>& teams) {
  return evaluate_sweep(rows, data_bytes, teams, memory_roof(teams.front(), rows));
}

SweepEvaluation evaluate_sweep(const std::vector<ReportRow>& rows, uint64_t data_bytes,
                               const std::vector<TeamLimits>& teams, double memory_roof_bytes_per_s) {
  const TeamLimits& whole = teams.front();
  const TeamLimits& half = teams.back();  // the whole team again with one thread
  SweepEvaluation evaluation{};
  evaluation.memory_roof_bytes_per_s = memory_roof_bytes_per_s;
  const double half_memory = half.reads.back().rate.best;
  const double bytes = static_cast<double>(data_bytes);

  std::vector<CellAttainable> attainable_in_order;
  for (const ReportRow& row : rows) {
    for (const ElementType type : element_types) {
      const ReportFigures& figures = row.types[type_index(type)];
      const double operations = static_cast<double>(op_count(data_bytes / element_bytes(type), row.compute_iters));
      CellResult cell{};
      cell.type = type;
      cell.compute_iters = row.compute_iters;
      cell.ops_per_byte = operations / bytes;
      cell.rate_ops_per_s = from_giga(figures.giga_ops_per_s);
      cell.bandwidth_bytes_per_s = from_giga(figures.giga_bytes_per_s);
      cell.measured_seconds = measured_seconds(figures, operations, bytes);
      cell.roofline_efficiency =
          roofline_efficiency(cell.rate_ops_per_s, cell.bandwidth_bytes_per_s, evaluation.memory_roof_bytes_per_s,
                              best_compute_rate(whole.types[type_index(type)]));
      const Attainable on_whole =
          attainable_time(type, row.compute_iters, data_bytes, whole.kernel,
                          team_ceilings(whole, type, evaluation.memory_roof_bytes_per_s));
      const Attainable on_half = attainable_time(type, row.compute_iters, data_bytes, half.kernel,
                                                 team_ceilings(half, type, half_memory));
      cell.attainable_seconds = on_whole.seconds;
      cell.bound = on_whole.bound;
      cell.attainable_efficiency = on_whole.seconds / cell.measured_seconds;
      attainable_in_order.push_back({on_whole.seconds, on_half.seconds});
      evaluation.cells.push_back(cell);

      if (cell.attainable_efficiency > attainable_tolerance) {
        char text[320];
        std::snprintf(text, sizeof text,
                      "The %s cell at %s ran at %.3f of its attainable time (bound: %s, limit %s); a limit was "
                      "measured too low.",
                      element_type_name(type), iterations_text(row.compute_iters).c_str(),
                      cell.attainable_efficiency, bound_name(cell.bound),
                      limit_name(cell.bound, whole, type).c_str());
        evaluation.warnings.push_back(text);
      }
    }
  }
  evaluation.summary = summarise(evaluation.cells);
  evaluation.attainable_ideal_seconds = sweep_attainable_ideal(attainable_in_order);
  evaluation.harness_attainable_ideal_seconds = harness_attainable_ideal(attainable_in_order, whole.threads);
  return evaluation;
}

Summary summarise(const std::vector<CellResult>& cells) {
  if (cells.empty()) return {};
  const auto lowest_and_median = [&](double CellResult::*efficiency) {
    std::vector<const CellResult*> order;
    for (const CellResult& cell : cells) order.push_back(&cell);
    // Stable: among equal efficiencies the earlier cell of the report comes first.
    std::stable_sort(order.begin(), order.end(),
                     [&](const CellResult* a, const CellResult* b) { return a->*efficiency < b->*efficiency; });
    const auto mark = [&](const CellResult* cell) { return CellMark{cell->*efficiency, cell->type, cell->compute_iters}; };
    return std::make_pair(mark(order.front()), mark(order[order.size() / 2]));
  };
  const auto roofline = lowest_and_median(&CellResult::roofline_efficiency);
  const auto attainable = lowest_and_median(&CellResult::attainable_efficiency);
  return {roofline.first, roofline.second, attainable.first, attainable.second};
}

