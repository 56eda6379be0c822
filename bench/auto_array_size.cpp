#include "bench/auto_array_size.h"

#include <algorithm>

#include "bench/byte_size.h"
#include "bench/text_format.h"

namespace {

uint64_t units_holding(uint64_t bytes) { return (bytes + bytes_per_unit - 1) / bytes_per_unit; }

}  // namespace

AutoArraySize choose_auto_array_size(const WorkingSetSweep& sweep, const MemoryLimit& limit) {
  const bool found = sweep.memory_from_bytes.has_value();
  const uint64_t base = found ? *sweep.memory_from_bytes : sweep.points.empty() ? 0 : sweep.points.back().bytes;
  const std::string base_text = approximate_bytes(base);
  const uint64_t wanted = std::max<uint64_t>(units_holding(auto_size_multiple * base), 1);
  const std::string why =
      found ? format("twice the %s from which the working-set sweep found the read on memory's plateau",
                     base_text.c_str())
            : format("twice the %s where the working-set sweep's read was still falling (memory's plateau was "
                     "not found)",
                     base_text.c_str());
  if (fits_memory_limit(wanted * doubles_per_unit, limit)) return {wanted, why};
  uint64_t fitting = limit.bytes / bytes_per_unit;
  while (fitting > 0 && !fits_memory_limit(fitting * doubles_per_unit, limit)) --fitting;
  if (fitting >= units_holding(base) && fitting > 0) {
    return {fitting, format("the most that the memory available holds, short of %s", why.c_str())};
  }
  return {wanted, why};
}
