// The text that korvanta-bench prints, section by section.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_document.h"

// Banner and machine description.
std::string machine_text(const BenchDocument& document);

// The limits of every team: compute rates and read bandwidths.
std::string limits_text(const BenchDocument& document);

// The memory roof and the table of the 78 cells.
std::string cells_text(const BenchDocument& document);

// Lowest and median efficiencies, and the sweep's time against its ideals.
std::string summary_text(const BenchDocument& document);

// One "Warning: ..." line per warning.
std::string warnings_text(const std::vector<std::string>& warnings);
