// Is this run the machine's, or was it disturbed? Limits that moved across a
// sweep or spread widely, a memory read below what the cells reached, and
// cells whose times spread: each named once, with what to do about it.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_document.h"

// The thresholds of a disturbed run, all here, set from a quiet run and one
// beside a busy core on a 2-core Zen 5 (64 MB, 2 sweeps; docs/tuning.md,
// section Disturbed runs).
namespace disturbance {
// A limit's best readings before and after a sweep differ by more than this share of the larger one.
inline constexpr double limit_change = 0.10;
// A limit whose worst reading is below this share of its best is disturbed.
inline constexpr double limit_worst_share = 0.60;
// The same for the memory read, which spreads more in a quiet run.
inline constexpr double memory_worst_share = 0.15;
// The whole team's memory read is disturbed when its best is below this share of the best bandwidth of any cell in any sweep.
inline constexpr double memory_read_share_of_cells = 0.90;
// A cell is unstable when its rates over the sweeps have a relative interquartile range above this (repeats > 1).
inline constexpr double sweep_spread = 0.10;
// ... or when its whole team's timed executions within a sweep do (the median of the sweeps' relative IQRs).
inline constexpr double execution_spread = 0.50;
}  // namespace disturbance

// Marks the disturbed limit spreads of document->teams and the unstable
// cells, and returns one sentence per finding (per team and kind of limit,
// compute, cache reads or memory read; and one for all unstable cells), each
// ending with what to do. `rounds` holds, per team of document->teams, the
// limits of each round of measurements on their own: one before the first
// sweep and one after each sweep.
std::vector<std::string> judge_disturbances(BenchDocument* document,
                                            const std::vector<std::vector<TeamLimits>>& rounds);

// The cells named by type and iterations, in the report's order: "float at
// 0 and 1 iterations; int32 at 512 iterations"; empty for none.
std::string cells_named(const std::vector<const CellResult*>& cells);

// The cells marked unstable, named as cells_named names them; when they are
// more than half of all, "all but " and the stable ones; "every cell" when
// all are. Empty for none.
std::string unstable_cells_named(const std::vector<CellResult>& cells);

// What to do about a disturbed run: run alone, repeat (more), pin threads
// unless they are pinned.
std::string disturbance_advice(int repeats, const MachineDescription& machine);
