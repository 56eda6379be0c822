#include "cluster/node_memory.h"

std::string node_memory_refusal(const std::string& host, int ranks_on_node, uint64_t node_elements,
                                const MemoryLimit& limit) {
  if (fits_memory_limit(node_elements, limit)) return "";
  constexpr uint64_t bytes_per_megabyte = 1024 * 1024;
  const std::string available = std::to_string(limit.bytes / bytes_per_megabyte) + "MB" +
                                (limit.from_available_estimate ? " available" : " of physical memory");
  return "Cannot allocate " + std::to_string(node_elements / doubles_per_unit * megabytes_per_unit) +
         "MB of working memory for the " + std::to_string(ranks_on_node) + " ranks on " + host + " together (" +
         available + ")";
}
