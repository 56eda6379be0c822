// Ranks on one node share its memory: their working arrays must fit the
// node's limit together, not only each on its own.
#pragma once

#include <cstdint>
#include <string>

#include "src/working_array.h"

// The line that refuses the arrays of `ranks_on_node` ranks on `host`,
// node_elements doubles in all, when they do not fit `limit` together;
// empty when they do.
std::string node_memory_refusal(const std::string& host, int ranks_on_node, uint64_t node_elements,
                                const MemoryLimit& limit);
