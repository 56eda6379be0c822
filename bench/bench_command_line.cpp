#include "bench/bench_command_line.h"

#include <climits>
#include <cstring>
#include <string>

#include "src/command_line.h"

namespace {

// A count of decimal digits only, from 1 to INT_MAX; 0 when it is none.
int sweep_count(const char* text) {
  if (*text == '\0') return 0;
  long long count = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    count = count * 10 + (*c - '0');
    if (count > INT_MAX) return 0;
  }
  return static_cast<int>(count);
}

}  // namespace

BenchArguments parse_bench_arguments(int argc, const char* const* argv) {
  BenchArguments arguments;
  bool repeat_given = false;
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
    } else if (std::strcmp(argument, "--repeat") == 0) {
      if (i + 1 == argc || repeat_given) {
        arguments.show_usage = true;
        continue;
      }
      repeat_given = true;
      const char* count = argv[++i];
      arguments.repeats = sweep_count(count);
      if (arguments.repeats == 0) {
        arguments.repeats = 1;
        arguments.refusal = "--repeat takes a number of sweeps from 1 to " + std::to_string(INT_MAX) + ", not \"" +
                            count + "\"";
      }
    } else {
      const bool option = std::strcmp(argument, "--size") == 0;
      if (option && i + 1 == argc) {
        arguments.show_usage = true;
        continue;
      }
      const char* size = option ? argv[++i] : argument;
      if (arguments.array_size || arguments.auto_size) {
        arguments.show_usage = true;  // one size only
      } else if (option && std::strcmp(size, "auto") == 0) {
        arguments.auto_size = true;
      } else {
        arguments.array_size = size_from_argument(size);
        arguments.size_argument = size;
        if (*arguments.array_size == 0) arguments.show_usage = true;
      }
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
         "                            (with --repeat, the last sweep's)\n"
         "  --repeat N                Run N complete sweeps, the limits measured around each (default 1)\n"
         "  --size N                  The array size, as the argument (default: 4 x the threads)\n"
         "  --size auto               Twice the size from which the working-set sweep finds memory\n"
         "  -h or --help              Show this message\n";
}
