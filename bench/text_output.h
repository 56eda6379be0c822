// The text that korvanta-bench prints, section by section.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_document.h"

// Banner and machine description; an array_bytes of 0 means --size auto,
// before the array is chosen.
std::string machine_text(const BenchDocument& document);

// The working-set sweep: its curve, plateaus, where memory starts and
// memory's read by threads.
std::string working_set_text(const WorkingSetSweep& sweep);

// "--size auto: the working array holds ..., <reason>."
std::string size_choice_text(const SizeChoice& choice);

// The limits of every team: compute rates and read bandwidths.
std::string limits_text(const BenchDocument& document);

// The memory roof and the table of the 78 cells.
std::string cells_text(const BenchDocument& document);

// Lowest and median efficiencies, and the sweep's time against its ideals.
std::string summary_text(const BenchDocument& document);

// One "Warning: ..." line per warning.
std::string warnings_text(const std::vector<std::string>& warnings);
