#include "bench/bench_command_line.h"

#include <cstring>

#include "src/command_line.h"

BenchArguments parse_bench_arguments(int argc, const char* const* argv) {
  BenchArguments arguments;
  // An option that takes the next word as its file, once.
  const auto file_option = [&](int* i, std::optional<std::string>* path) {
    if (*i + 1 == argc || *path) {
      arguments.show_usage = true;
    } else {
      *path = argv[++*i];
    }
  };
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
      arguments.show_usage = true;
    } else if (std::strcmp(argument, "--json") == 0) {
      file_option(&i, &arguments.json_path);
    } else if (std::strcmp(argument, "--report") == 0) {
      file_option(&i, &arguments.report_path);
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

std::string bench_usage_text() {
  return "Usage: korvanta-bench [options] [array size(1024^2)]\n"
         "\n"
         "Options:\n"
         "  --json FILE               Also write the results to FILE as JSON\n"
         "  --report FILE             Also write the sweep's report to FILE, as korvanta-cpu prints it\n"
         "  -h or --help              Show this message\n";
}
