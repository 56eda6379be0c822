// korvanta-cluster's command line: korvanta-bench's options, the threshold
// that names a slow rank, and the size, which each rank takes for itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A rank whose rate in a cell is below this fraction of the median rank's is
// named as slow. A placeholder until measured on real clusters: see
// docs/cluster.md.
inline constexpr double default_slow_threshold = 0.9;

struct ClusterArguments {
  bool show_usage = false;                 // help asked for, or the line makes no sense
  std::optional<std::string> json_path;    // --json FILE
  std::optional<std::string> report_path;  // --report FILE
  double slow_threshold = default_slow_threshold;  // --slow-threshold X
  std::optional<uint32_t> array_size;      // in units of 1024 * 1024 doubles, per rank
  const char* size_argument = nullptr;     // the size as typed; nullptr for the default
};

// The size follows korvanta-cpu's rule (size_from_argument). -h or --help
// anywhere, a size of 0, an option without its value, an option twice, a
// threshold that is not a number above 0 and at most 1, or a second size all
// ask for the usage text.
ClusterArguments parse_cluster_arguments(int argc, const char* const* argv);

std::string cluster_usage_text();
