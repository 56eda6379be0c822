// What each rank hands to rank 0 once it has measured: where it ran, its
// limits, its own time in every cell and its own JSON document. Sent as
// bytes between ranks of one build (the ranks check that first).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/team_limits.h"

struct RankRecord {
  int rank = 0;
  std::string host;
  int threads = 0;
  int allowed_cpus = 0;  // CPUs in the rank's affinity mask; 0 when unknown
  uint64_t array_bytes = 0;
  int logical_cpus = 0;
  int memory_nodes = 0;
  std::optional<std::string> cpu_model;
  std::vector<TeamLimits> teams;     // the whole team, then half of it when threads > 1
  std::vector<double> own_cell_ms;   // per cell in the report's order: its own best time
  std::string document_json;         // korvanta-bench's document of this rank alone
  std::vector<std::string> warnings;  // about the rank's machine and settings, for its document and the whole's
};

class RecordFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string encode_rank_record(const RankRecord& record);

// Throws RecordFormatError on bytes that encode_rank_record did not write.
RankRecord decode_rank_record(const std::string& bytes);
