// Byte counts as people read them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// "48 KiB", "1 MiB", "1.5 GiB", "532676608 bytes (508 MiB)": whole binary
// units as they are, other amounts in bytes with the nearest unit after them.
inline std::string readable_bytes(uint64_t bytes) {
  const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  int unit = -1;
  double amount = static_cast<double>(bytes);
  while (unit < 3 && amount >= 1024) {
    amount /= 1024;
    ++unit;
  }
  if (unit < 0) return std::to_string(bytes) + " bytes";
  const uint64_t scale = uint64_t{1} << (10 * (unit + 1));
  char text[64];
  if (bytes % scale == 0) {
    std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(bytes / scale), units[unit]);
  } else if ((bytes * 2) % scale == 0) {
    std::snprintf(text, sizeof text, "%.1f %s", amount, units[unit]);
  } else {
    std::snprintf(text, sizeof text, "%llu bytes (%.0f %s)", static_cast<unsigned long long>(bytes), amount,
                  units[unit]);
  }
  return text;
}

// "180 KiB", "1.41 MiB", "2.25 GiB": three figures at most, for sizes that
// are no whole number of any unit.
inline std::string approximate_bytes(uint64_t bytes) {
  const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  double amount = static_cast<double>(bytes);
  while (unit < 4 && amount >= 1024) {
    amount /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.3g %s", amount, units[unit]);
  return text;
}
