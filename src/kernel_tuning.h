// The kernels' tuning values on the SIMD target that dispatch chooses.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Every knob of the tuning table with its value for the chosen target, in the
// table's order (flags as 0 or 1).
std::vector<std::pair<std::string, uint64_t>> kernel_tuning_values();
