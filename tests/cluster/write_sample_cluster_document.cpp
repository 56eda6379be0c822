// Writes the JSON document of a made-up cluster run to the file named by its
// argument, through the same code as korvanta-cluster: three ranks on two
// nodes, the last one twice as slow as the others, each rank's document from
// its own times, the whole's from the lockstep times and the summed limits.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/atomic_file.h"
#include "bench/bench_json.h"
#include "cluster/cluster_document.h"
#include "cluster/rank_table.h"
#include "cluster/summed_limits.h"
#include "tests/bench/sample_document.h"

namespace {

MachineDescription sample_machine(int threads) {
  return {"Test CPU",
          8,
          1,
          {{1, "data", 48 << 10, 1, "sysfs"}, {2, "unified", 1 << 20, 1, "sysfs"}},
          "AVX-512",
          {{"most_fused_additions", 7}},
          threads,
          std::nullopt,
          std::nullopt,
          "GCC 12.2.0"};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_sample_cluster_document FILE\n");
    return 2;
  }
  const std::vector<uint32_t> row_iters(sweep_counts.begin(), sweep_counts.end());
  const std::vector<std::string> hosts = {"node-a", "node-a", "node-b \"odd\""};
  const std::vector<double> slowdown = {1.0, 1.0, 2.0};

  std::vector<RankRecord> records;
  std::vector<double> lockstep_ms(3 * sweep_row_count, 0.0);
  for (int rank = 0; rank < 3; ++rank) {
    RankRecord record;
    record.rank = rank;
    record.host = hosts[rank];
    record.threads = 2;
    record.allowed_cpus = 2;
    record.array_bytes = sample_array_bytes;
    record.logical_cpus = 8;
    record.memory_nodes = 1;
    record.cpu_model = "Test CPU";
    record.teams = {sample_team(2, 2.0 + rank), sample_team(1, 1.0 + rank)};
    for (size_t cell = 0; cell < 3 * sweep_row_count; ++cell) {
      const double ms = (1.0 + 0.1 * row_iters[cell / 3]) * (1.0 + 0.1 * static_cast<double>(cell % 3));
      record.own_cell_ms.push_back(ms * slowdown[rank]);
      lockstep_ms[cell] = std::max(lockstep_ms[cell], ms * slowdown[rank]);
    }
    const std::vector<ReportRow> own_rows = report_rows(row_iters, record.array_bytes, record.own_cell_ms);
    record.document_json = bench_json(sweep_document("v0.04-0-g0000000", sample_machine(2), record.array_bytes,
                                                     record.teams, own_rows, 30.0, {}));
    records.push_back(record);
  }

  const std::vector<CellName> cells = cells_of_rows(row_iters);
  std::vector<RankRates> rates;
  std::vector<std::vector<TeamLimits>> ranks_teams;
  for (const RankRecord& record : records) {
    RankRates rank{record.rank, record.host, {}};
    for (size_t c = 0; c < cells.size(); ++c) {
      rank.rates.push_back(own_rate(record.array_bytes, cells[c], record.own_cell_ms[c]));
    }
    rates.push_back(rank);
    ranks_teams.push_back(record.teams);
  }
  const std::vector<CellAcrossRanks> across = cells_across_ranks(cells, rates);
  const std::vector<SlowRank> slow = slow_ranks(across, rates, 0.9);
  const uint64_t total_bytes = 3 * sample_array_bytes;
  const std::vector<ReportRow> whole_rows = report_rows(row_iters, total_bytes, lockstep_ms);
  const BenchDocument whole =
      sweep_document("v0.04-0-g0000000", whole_machine(sample_machine(2), records), total_bytes,
                     summed_teams(ranks_teams, total_bytes), whole_rows, 30.0, {"A made-up warning."});
  const std::string problem = write_file_atomically(argv[1], cluster_json(whole, records, slow, 0.9));
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  return 0;
}
