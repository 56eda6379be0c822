// korvanta-bench's command line: [--json FILE] [--report FILE] [--repeat N]
// [--size N|auto | array size], or a help option.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct BenchArguments {
  bool show_usage = false;                 // help asked for, or the line makes no sense
  std::optional<std::string> json_path;    // --json FILE
  std::optional<std::string> report_path;  // --report FILE
  int repeats = 1;                         // --repeat N: complete sweeps
  // A --repeat count that the line cannot take, said in one line; empty
  // when none. The usage text, when asked for, comes first.
  std::string refusal;
  std::optional<uint32_t> array_size;      // in units of 1024 * 1024 doubles
  bool auto_size = false;                  // --size auto: chosen by the working-set sweep
  const char* size_argument = nullptr;     // the size as typed; nullptr for the default
};

// The size follows korvanta-cpu's rule (size_from_argument), given alone or
// as --size N; --size auto leaves it to the working-set sweep. -h or --help
// anywhere, a size of 0, --json, --report, --repeat or --size without its
// word, any of them twice, or a second size all ask for the usage text. A --repeat
// count that is not a whole number from 1 to 2^31 - 1, in decimal digits, is
// refused.
BenchArguments parse_bench_arguments(int argc, const char* const* argv);

std::string bench_usage_text();
