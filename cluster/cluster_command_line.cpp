#include "cluster/cluster_command_line.h"

#include <cstdlib>
#include <cstring>

#include "src/command_line.h"

namespace {

// A fraction in (0, 1], written whole: "0.9", "1", not "0.9x" or "".
std::optional<double> threshold_from_text(const char* text) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0.0 && value <= 1.0)) return std::nullopt;
  return value;
}

}  // namespace

ClusterArguments parse_cluster_arguments(int argc, const char* const* argv) {
  ClusterArguments arguments;
  bool threshold_given = false;
  // An option that takes the next word as its value, once.
  const auto value_of = [&](int* i, bool given) -> const char* {
    if (*i + 1 == argc || given) {
      arguments.show_usage = true;
      return nullptr;
    }
    return argv[++*i];
  };
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
      arguments.show_usage = true;
    } else if (std::strcmp(argument, "--json") == 0) {
      if (const char* path = value_of(&i, arguments.json_path.has_value())) arguments.json_path = path;
    } else if (std::strcmp(argument, "--report") == 0) {
      if (const char* path = value_of(&i, arguments.report_path.has_value())) arguments.report_path = path;
    } else if (std::strcmp(argument, "--slow-threshold") == 0) {
      if (const char* text = value_of(&i, threshold_given)) {
        threshold_given = true;
        const std::optional<double> threshold = threshold_from_text(text);
        if (threshold) {
          arguments.slow_threshold = *threshold;
        } else {
          arguments.show_usage = true;
        }
      }
    } else if (arguments.array_size) {
      arguments.show_usage = true;  // one size only
    } else {
      arguments.array_size = size_from_argument(argument);
      arguments.size_argument = argument;
      if (*arguments.array_size == 0) arguments.show_usage = true;
    }
  }
  return arguments;
}

std::string cluster_usage_text() {
  return "Usage: mpirun [mpirun options] korvanta-cluster [options] [array size(1024^2)]\n"
         "\n"
         "Every rank measures a working array of the size given (korvanta-cpu's default: 4 x its threads),\n"
         "all ranks in lockstep; rank 0 prints the whole's report as korvanta-cpu prints it, then each\n"
         "rank's rates.\n"
         "\n"
         "Options:\n"
         "  --json FILE               Also write the whole's and every rank's limits and cells to FILE as JSON\n"
         "  --report FILE             Also write the whole's report to FILE, as korvanta-cpu prints it\n"
         "  --slow-threshold X        Name the ranks below X times the median rank's rate (0 < X <= 1;\n"
         "                            default 0.9)\n"
         "  -h or --help              Show this message\n";
}
