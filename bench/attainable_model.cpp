#include "bench/attainable_model.h"

#include <cmath>

#include "src/kernel_arithmetic.h"

namespace {

bool usable(double rate) { return std::isfinite(rate) && rate > 0; }

}  // namespace

WorkPerElement work_per_element(ElementType type, uint32_t compute_iters, const KernelWork& kernel) {
  const uint64_t n = compute_iters;
  if (is_floating(type)) {
    // (((v + v) + v) + v) + v as v * 4 + v: the first four additions are one.
    const uint64_t merged = n == 0 && kernel.merge_first_additions ? 3 : 0;
    return {korvanta::additions_per_element(n) - merged, korvanta::multiplications_per_element(n),
            kernel.transpose_shuffles[type_index(type)]};
  }
  // Wrapping sums regroup: all untouched lanes are one multiple of v, all
  // lanes with one iteration one multiple of v * v (each such group one
  // addition into the total); a longer lane is its own chain of r - 1
  // multiplications after the shared v * v and r additions: its constants
  // but the last, and its addition into the total. Constants that are
  // added last, outside any product, are summed once per block, not per
  // element: GCC 12 does that too, and its AVX-512 integer kernel at 16
  // iterations does 18 additions and 9 multiplications per element, fewer
  // than the 24 additions that keep every lane's last constant.
  uint64_t untouched = 0, single = 0;
  WorkPerElement work{0, n >= 1 ? 1u : 0u, 0};
  for (uint64_t k = 0; k < korvanta::lane_count; ++k) {
    const uint64_t r = korvanta::lane_iterations(n, k);
    if (r == 0) {
      ++untouched;
    } else if (r == 1) {
      ++single;
    } else {
      work.additions += r;
      work.multiplications += r - 1;
    }
  }
  work.additions += (untouched > 0 ? 1 : 0) + (single > 0 ? 1 : 0);
  return work;
}

const char* bound_name(Bound bound) {
  switch (bound) {
    case Bound::memory: return "memory";
    case Bound::additions: return "additions";
    case Bound::multiplications: return "multiplications";
    case Bound::operations: return "operations";
    case Bound::shuffles: return "shuffles";
    case Bound::additions_with_shuffles: return "additions_with_shuffles";
  }
  return "?";
}

Attainable attainable_time(ElementType type, uint32_t compute_iters, uint64_t data_bytes,
                           const KernelWork& kernel, const Ceilings& ceilings) {
  const WorkPerElement work = work_per_element(type, compute_iters, kernel);
  const double elements = static_cast<double>(data_bytes / element_bytes(type));
  const double additions = elements * static_cast<double>(work.additions);
  const double multiplications = elements * static_cast<double>(work.multiplications);
  const double shuffles = elements * static_cast<double>(work.shuffles);
  const struct {
    double amount, rate;
    Bound bound;
  } limits[] = {
      {static_cast<double>(data_bytes), ceilings.memory_bytes, Bound::memory},
      {additions, ceilings.additions, Bound::additions},
      {multiplications, ceilings.multiplications, Bound::multiplications},
      {additions + multiplications, ceilings.operations, Bound::operations},
      // Without shuffles the mixed rate says nothing of the additions.
      {shuffles, work.shuffles > 0 ? ceilings.shuffles : 0.0, Bound::shuffles},
      {additions + shuffles, work.shuffles > 0 ? ceilings.additions_with_shuffles : 0.0,
       Bound::additions_with_shuffles},
  };
  Attainable best{0.0, Bound::memory};
  for (const auto& limit : limits) {
    if (!usable(limit.rate)) continue;
    const double seconds = limit.amount / limit.rate;
    if (seconds > best.seconds) best = {seconds, limit.bound};
  }
  return best;
}

double roofline_efficiency(double ops_per_s, double bytes_per_s, double memory_roof,
                           double best_compute_ops_per_s) {
  return std::fmax(bytes_per_s / memory_roof, ops_per_s / best_compute_ops_per_s);
}

double sweep_attainable_ideal(const std::vector<CellAttainable>& cells_in_sweep_order) {
  double seconds = 0;
  for (const CellAttainable& cell : cells_in_sweep_order) {
    seconds += executions_per_cell * cell.whole_team_seconds;
  }
  return seconds;
}

double harness_attainable_ideal(const std::vector<CellAttainable>& cells_in_sweep_order, int threads) {
  double seconds = 0;
  bool first = true;
  for (const CellAttainable& cell : cells_in_sweep_order) {
    seconds += full_team_runs * cell.whole_team_seconds;
    if (threads > 1) {
      seconds += half_team_runs * cell.half_team_seconds;
      seconds += first ? cell.whole_team_seconds : cell.half_team_seconds;  // the untimed one
    } else {
      seconds += cell.whole_team_seconds;  // one team only
    }
    first = false;
  }
  return seconds;
}
