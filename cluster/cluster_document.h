// The documents of a cluster run. Each rank's is korvanta-bench's document
// of that rank alone: its own best times held against its own limits. The
// whole's is korvanta-bench's document of the lockstep report held against
// the summed limits, so that korvanta-plot --limits reads it as it is, with
// the slow ranks and every rank's document added.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_document.h"
#include "bench/sweep_report.h"
#include "cluster/rank_record.h"
#include "cluster/rank_table.h"

// Result rows as korvanta-cpu prints them (report_row), one per iteration
// count, for an array of array_bytes and a time per cell (three per row, the
// report's order).
std::vector<ReportRow> report_rows(const std::vector<uint32_t>& row_iters, uint64_t array_bytes,
                                   const std::vector<double>& cell_ms);

// korvanta-bench's document of a sweep whose result rows (one per iteration
// count) are `rows`: every cell held against `teams`. `warnings` come first,
// then the cells' own.
BenchDocument sweep_document(const std::string& version, const MachineDescription& machine, uint64_t array_bytes,
                             const std::vector<TeamLimits>& teams, const std::vector<ReportRow>& rows,
                             double wall_seconds, std::vector<std::string> warnings);

// The whole as one machine: rank 0's description with the threads of every
// rank, and the logical CPUs and memory nodes of every node counted once (a
// node is a host name). The processor's name only when all ranks agree.
MachineDescription whole_machine(const MachineDescription& rank0, const std::vector<RankRecord>& records);

// The whole's document, then "slow_rank_threshold", "slow_ranks" and
// "ranks": each rank's document with its rank, host, threads and allowed CPUs
// in front. Ended by a newline.
std::string cluster_json(const BenchDocument& whole, const std::vector<RankRecord>& records,
                         const std::vector<SlowRank>& slow, double threshold);
