// The JSON document of a run ("korvanta-bench 1"); docs/korvanta-bench-json.md
// describes every key.
#pragma once

#include <string>

#include "bench/bench_document.h"

inline constexpr const char* bench_json_format = "korvanta-bench 1";

// The whole document, ended by a newline. Figures that are not numbers
// (not measured) are written as null.
std::string bench_json(const BenchDocument& document);
