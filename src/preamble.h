// The lines korvanta-cpu prints before its report; korvanta-bench writes the
// same ones in front of the sweep it ran.
#pragma once

#include <cstdint>
#include <string>

#include "src/working_array.h"

inline std::string banner_line(const char* version) { return "korvanta-cpu (" + std::string(version) + ")"; }

inline constexpr const char* options_hint_line = "Use \"-h\" argument to see available options";

inline std::string working_memory_line(uint64_t units) {
  return "Working memory size: " + std::to_string(units * megabytes_per_unit) + "MB";
}

inline std::string total_threads_line(int threads) { return "Total threads: " + std::to_string(threads); }
