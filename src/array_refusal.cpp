#include "src/array_refusal.h"

#include <cstdint>
#include <string>

namespace {

constexpr uint64_t bytes_per_megabyte = 1024 * 1024;

// The argument as typed, in quotes so that blanks show; control characters
// become '?' so that the refusal stays one line.
std::string quoted(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c != '\0'; ++c) {
    const unsigned char byte = static_cast<unsigned char>(*c);
    out += byte < 0x20 || byte == 0x7f ? '?' : *c;
  }
  return out + "\"";
}

std::string origin(const ArraySize& size) {
  const std::string units = std::to_string(size.units) + " x 8MB";
  if (size.argument != nullptr) {
    return "size argument " + quoted(size.argument) + " read as " + units;
  }
  return "default size 4 x " + std::to_string(size.threads) + " threads = " + units;
}

std::string reason(ArrayRefusal why, const MemoryLimit& limit) {
  switch (why) {
    case ArrayRefusal::beyond_size_range:
      return "above the largest size, " + std::to_string(UINT32_MAX) + " x 8MB";
    case ArrayRefusal::beyond_memory_limit: {
      const std::string megabytes = std::to_string(limit.bytes / bytes_per_megabyte) + "MB";
      return limit.from_available_estimate ? megabytes + " available"
                                           : megabytes + " of physical memory";
    }
    case ArrayRefusal::allocation_failed:
      break;
  }
  return "the system refused the allocation";
}

}  // namespace

WorkingArrayRequest request_working_array(const ArraySize& size) {
  const MemoryLimit limit = working_memory_limit();
  ArrayRefusal why = ArrayRefusal::allocation_failed;
  if (size.units > UINT32_MAX) {
    why = ArrayRefusal::beyond_size_range;
  } else if (!fits_memory_limit(size.units * doubles_per_unit, limit)) {
    why = ArrayRefusal::beyond_memory_limit;
  } else if (double* array = allocate_working_array(size.units * doubles_per_unit, limit)) {
    return {array, ""};
  }
  return {nullptr, array_refusal_line(size, why, limit)};
}

std::string array_refusal_line(const ArraySize& size, ArrayRefusal why, const MemoryLimit& limit) {
  return "Cannot allocate " + std::to_string(size.units * megabytes_per_unit) +
         "MB of working memory (" + origin(size) + "; " + reason(why, limit) + ")";
}
