// The ranks held against each other, cell by cell: the slowest, median and
// fastest rank's own rate, and the ranks below a fraction of the median, so
// that a slow node stands out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/element_type.h"

struct CellName {
  uint32_t compute_iters;
  ElementType type;
};

// The report's 78 cells in its order, from its rows' iteration counts.
std::vector<CellName> cells_of_rows(const std::vector<uint32_t>& row_iters);

// A rank's rate in a cell, operations per second, from its own best time:
// the operations credited to its own array's view over that time.
double own_rate(uint64_t array_bytes, const CellName& cell, double own_ms);

struct RankRates {
  int rank;
  std::string host;
  std::vector<double> rates;  // per cell, in the cells' order
};

struct CellAcrossRanks {
  CellName cell;
  double slowest;
  int slowest_rank;  // the lowest-numbered of equals
  double median;     // of an even count, the mean of the middle two
  double fastest;
  int fastest_rank;
};

// `ranks` in rank order, each with a rate for every cell.
std::vector<CellAcrossRanks> cells_across_ranks(const std::vector<CellName>& cells,
                                                const std::vector<RankRates>& ranks);

struct SlowRank {
  int rank;
  std::string host;
  std::vector<CellName> cells;  // where its rate is below threshold x the median
};

// Every rank below `threshold` times the median rate in at least one cell,
// in rank order. A rate exactly at the threshold is not below it.
std::vector<SlowRank> slow_ranks(const std::vector<CellAcrossRanks>& across,
                                 const std::vector<RankRates>& ranks, double threshold);

// "float at 0, 1, 2; double at 512": cells grouped by type, in the report's order.
std::string cells_text(const std::vector<CellName>& cells);

// Where a rank ran.
struct RankPlacement {
  int rank;
  std::string host;
  int threads;
  int allowed_cpus;  // in its affinity mask; 0 when unknown
  int logical_cpus;  // of its node
};

// Sentences about ranks whose threads share CPUs: a rank with more threads
// than its affinity mask allows CPUs (a launcher that binds each rank to one
// core), and a node whose ranks run more threads than it has logical CPUs.
std::vector<std::string> placement_warnings(const std::vector<RankPlacement>& placements);

// Rank 0's text after the report: the nodes and their ranks, the table of
// cells and the ranks below the threshold.
std::string ranks_text(const std::vector<RankPlacement>& placements, const std::vector<CellAcrossRanks>& across,
                       const std::vector<SlowRank>& slow, double threshold);
