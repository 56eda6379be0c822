#include "cluster/rank_table.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "bench/spread.h"
#include "src/report.h"

std::vector<CellName> cells_of_rows(const std::vector<uint32_t>& row_iters) {
  std::vector<CellName> cells;
  for (const uint32_t iters : row_iters) {
    for (const ElementType type : element_types) cells.push_back({iters, type});
  }
  return cells;
}

double own_rate(uint64_t array_bytes, const CellName& cell, double own_ms) {
  const double operations = static_cast<double>(op_count(array_bytes / element_bytes(cell.type), cell.compute_iters));
  return operations / (own_ms / 1e3);
}

std::vector<CellAcrossRanks> cells_across_ranks(const std::vector<CellName>& cells,
                                                const std::vector<RankRates>& ranks) {
  std::vector<CellAcrossRanks> across;
  for (size_t c = 0; c < cells.size(); ++c) {
    CellAcrossRanks cell{cells[c], 0, 0, 0, 0, 0};
    std::vector<double> rates;
    for (size_t r = 0; r < ranks.size(); ++r) {
      const double rate = ranks[r].rates[c];
      rates.push_back(rate);
      if (r == 0 || rate < cell.slowest) {
        cell.slowest = rate;
        cell.slowest_rank = ranks[r].rank;
      }
      if (r == 0 || rate > cell.fastest) {
        cell.fastest = rate;
        cell.fastest_rank = ranks[r].rank;
      }
    }
    cell.median = spread_of(rates).median;
    across.push_back(cell);
  }
  return across;
}

std::vector<SlowRank> slow_ranks(const std::vector<CellAcrossRanks>& across,
                                 const std::vector<RankRates>& ranks, double threshold) {
  std::vector<SlowRank> slow;
  for (const RankRates& rank : ranks) {
    SlowRank found{rank.rank, rank.host, {}};
    for (size_t c = 0; c < across.size(); ++c) {
      if (rank.rates[c] < threshold * across[c].median) found.cells.push_back(across[c].cell);
    }
    if (!found.cells.empty()) slow.push_back(std::move(found));
  }
  return slow;
}

std::string cells_text(const std::vector<CellName>& cells) {
  std::string text;
  for (const ElementType type : element_types) {
    std::string iters;
    for (const CellName& cell : cells) {
      if (cell.type != type) continue;
      iters += (iters.empty() ? "" : ", ") + std::to_string(cell.compute_iters);
    }
    if (iters.empty()) continue;
    text += (text.empty() ? "" : "; ") + std::string(element_type_name(type)) + " at " + iters;
  }
  return text;
}

namespace {

std::string plural(size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The nodes in the order of their first rank, each with its ranks.
std::string placement_text(const std::vector<RankPlacement>& placements) {
  std::vector<std::string> hosts;
  std::map<std::string, std::string> ranks_of;
  int fewest = placements.empty() ? 0 : placements.front().threads;
  int most = fewest;
  int threads = 0;
  for (const RankPlacement& placement : placements) {
    if (ranks_of.find(placement.host) == ranks_of.end()) hosts.push_back(placement.host);
    std::string& ranks = ranks_of[placement.host];
    ranks += (ranks.empty() ? "" : ", ") + std::to_string(placement.rank);
    fewest = std::min(fewest, placement.threads);
    most = std::max(most, placement.threads);
    threads += placement.threads;
  }
  std::string text = "Ranks: " + plural(placements.size(), "rank") + " on " + plural(hosts.size(), "node") + ", " +
                     (fewest == most ? plural(static_cast<size_t>(most), "thread") + " each"
                                     : std::to_string(fewest) + " to " + std::to_string(most) + " threads") +
                     ", " + plural(static_cast<size_t>(threads), "thread") + " in all\n";
  for (const std::string& host : hosts) {
    text += "  " + host + ": rank" + (ranks_of[host].find(',') == std::string::npos ? " " : "s ") +
            ranks_of[host] + "\n";
  }
  return text;
}

}  // namespace

std::vector<std::string> placement_warnings(const std::vector<RankPlacement>& placements) {
  std::vector<std::string> warnings;
  std::vector<std::string> hosts;
  std::map<std::string, std::pair<int, int>> threads_and_ranks;
  std::map<std::string, int> logical_cpus;
  for (const RankPlacement& placement : placements) {
    if (placement.allowed_cpus > 0 && placement.threads > placement.allowed_cpus) {
      warnings.push_back("Rank " + std::to_string(placement.rank) + " on " + placement.host + " runs " +
                         plural(static_cast<size_t>(placement.threads), "thread") + " on " +
                         plural(static_cast<size_t>(placement.allowed_cpus), "CPU") +
                         " of its affinity mask: its threads share CPUs (the launcher bound it to fewer CPUs "
                         "than it has threads).");
    }
    if (threads_and_ranks.find(placement.host) == threads_and_ranks.end()) hosts.push_back(placement.host);
    threads_and_ranks[placement.host].first += placement.threads;
    threads_and_ranks[placement.host].second += 1;
    logical_cpus[placement.host] = placement.logical_cpus;
  }
  for (const std::string& host : hosts) {
    const auto [threads, ranks] = threads_and_ranks[host];
    if (threads <= logical_cpus[host]) continue;
    warnings.push_back("Node " + host + " runs " + plural(static_cast<size_t>(threads), "thread") + " of " +
                       plural(static_cast<size_t>(ranks), "rank") + " on " +
                       plural(static_cast<size_t>(logical_cpus[host]), "logical CPU") +
                       ": its threads share CPUs.");
  }
  return warnings;
}

namespace {

std::string giga(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%8.2f", rate / 1e9);
  return text;
}

std::string threshold_text(double threshold) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", threshold);
  return text;
}

}  // namespace

std::string ranks_text(const std::vector<RankPlacement>& placements, const std::vector<CellAcrossRanks>& across,
                       const std::vector<SlowRank>& slow, double threshold) {
  std::string text = "\n" + placement_text(placements);
  text += "\nEach rank's own rate in every cell, from its best time in the same lockstep executions:\n";
  text += "Compute iters,   type,  slowest,  rank,   median,  fastest,  rank,   unit\n";
  for (const CellAcrossRanks& cell : across) {
    char line[160];
    std::snprintf(line, sizeof line, "%13u, %6s, %s, %5d, %s, %s, %5d, %6s\n", cell.cell.compute_iters,
                  element_type_name(cell.cell.type), giga(cell.slowest).c_str(), cell.slowest_rank,
                  giga(cell.median).c_str(), giga(cell.fastest).c_str(), cell.fastest_rank,
                  is_floating(cell.cell.type) ? "GFLOPS" : "GIOPS");
    text += line;
  }
  text += "\nRanks below " + threshold_text(threshold) + " of the median rate";
  if (slow.empty()) return text + ": none\n";
  text += ":\n";
  for (const SlowRank& rank : slow) {
    text += "  node " + rank.host + ", rank " + std::to_string(rank.rank) + ": " +
            std::to_string(rank.cells.size()) + " of " + std::to_string(across.size()) + " cells: " +
            cells_text(rank.cells) + "\n";
  }
  return text;
}
