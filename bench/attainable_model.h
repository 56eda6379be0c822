// The attainable model: the least time a cell could take on this machine,
// from the exact work of its kernel and the limits measured here. Pure
// functions, no measuring.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/element_type.h"
#include "bench/kernel_work.h"
#include "src/timing_harness.h"

// Work of one element of one view at compute_iters iterations: the least
// that the kernel on the chosen target can do. Floats and doubles round every
// operation in a fixed order, so that is exactly their arithmetic, less the
// exact rewrites the kernel makes (at 0 iterations, with
// merge_first_additions, five additions: v * 4 + v, a multiply-add counted
// as one addition as x * 1 + y is, then three lanes and the block result),
// plus the shuffles of the transposes. 32-bit ints wrap, and their sums may
// be regrouped: lanes with no or one iteration summed as one multiple of v
// or v * v, and constants added outside any product summed once per block;
// they do less than the report credits, and no shuffles.
struct WorkPerElement {
  uint64_t additions;
  uint64_t multiplications;
  uint64_t shuffles;  // operations, one per vector lane (KernelWork)
};
WorkPerElement work_per_element(ElementType type, uint32_t compute_iters, const KernelWork& kernel);

// Which limit sets a cell's attainable time.
enum class Bound { memory, additions, multiplications, operations, shuffles, additions_with_shuffles };
const char* bound_name(Bound bound);  // "memory", "additions", ..., "additions_with_shuffles"

// The limits one team is held to, per second.
struct Ceilings {
  double memory_bytes;  // reading the array
  double additions;     // additions alone
  double multiplications;
  double operations;    // the best of any measured mix: additions alone,
                        // multiplications alone or an even mix
  double shuffles;      // the transposes' kind of shuffles alone
  double additions_with_shuffles;  // additions and shuffles side by side
};

struct Attainable {
  double seconds;
  Bound bound;
};

// The largest of bytes / memory, additions / addition rate, multiplications /
// multiplication rate, all arithmetic / the best rate, shuffles / shuffle
// rate and (additions + shuffles) / the rate of both side by side, for one
// pass over data_bytes bytes viewed as `type`. The last one holds whether or
// not the shuffles share pipes with the additions: where they do not, the
// mixed rate is about the sum of both and binds no more than the two alone.
// A ceiling that is not a positive number (not measured) bounds nothing;
// ties go to the earlier bound in the order above.
Attainable attainable_time(ElementType type, uint32_t compute_iters, uint64_t data_bytes,
                           const KernelWork& kernel, const Ceilings& ceilings);

// How close a cell comes to the roofline: the larger of its bandwidth against
// the memory roof and its rate against the best compute rate of its type.
double roofline_efficiency(double ops_per_s, double bytes_per_s, double memory_roof,
                           double best_compute_ops_per_s);

// Executions of one cell that the ideal sweep counts: the harness's untimed
// one, its timed ones on the whole team and on half of it.
inline constexpr int executions_per_cell = 1 + full_team_runs + half_team_runs;

// Attainable times of one cell on the whole team and on half of it.
struct CellAttainable {
  double whole_team_seconds;
  double half_team_seconds;
};

// Every execution of every cell at the whole team's attainable time.
double sweep_attainable_ideal(const std::vector<CellAttainable>& cells_in_sweep_order);

// The executions the harness really runs, each at its own team's attainable
// time: per cell full_team_runs on the whole team and, with more than one
// thread, half_team_runs on half of it plus the untimed one, which runs on
// the team the previous cell left (half of it), except for the very first
// cell, whose untimed execution runs on the whole team.
double harness_attainable_ideal(const std::vector<CellAttainable>& cells_in_sweep_order, int threads);
