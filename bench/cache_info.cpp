#include "bench/cache_info.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "bench/byte_size.h"
#include "bench/numbered_entries.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// The first line of a file, without its newline; nothing when unreadable.
std::optional<std::string> first_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// sysfs sizes: "48K", "32768K", also "1M" or plain bytes.
uint64_t parse_size(const std::string& text) {
  char* end = nullptr;
  const uint64_t number = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str()) return 0;
  switch (*end) {
    case 'K': return number << 10;
    case 'M': return number << 20;
    case 'G': return number << 30;
    default: return number;
  }
}

void sort_by_level(std::vector<CacheLevel>& caches) {
  std::stable_sort(caches.begin(), caches.end(), [](const CacheLevel& a, const CacheLevel& b) {
    return a.level != b.level ? a.level < b.level : a.kind < b.kind;
  });
}

std::string level_name(const CacheLevel& cache) {
  std::string name = "L";  // appended: GCC 12 warns falsely about "L" + std::string
  name += std::to_string(cache.level);
  return name;
}

}  // namespace

int cpu_list_count(const std::string& list) {
  int count = 0;
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string part = list.substr(at, end - at);
    char* stop = nullptr;
    const long first = std::strtol(part.c_str(), &stop, 10);
    if (stop == part.c_str()) return 0;
    long last = first;
    if (*stop == '-') {
      const char* second = stop + 1;
      last = std::strtol(second, &stop, 10);
      if (stop == second) return 0;
    }
    while (*stop == ' ' || *stop == '\n') ++stop;
    if (*stop != '\0' || last < first) return 0;
    count += static_cast<int>(last - first + 1);
    at = end + 1;
  }
  return count;
}

std::vector<CacheLevel> caches_from_sysfs(const std::string& cpu_root) {
  std::vector<CacheLevel> caches;
  for (const auto& [number, cpu] : numbered_entries(cpu_root, "cpu")) {
    const auto indexes = numbered_entries(cpu + "/cache", "index");
    if (indexes.empty()) continue;
    for (const auto& [index, path] : indexes) {
      const auto type = first_line(path + "/type");
      const auto level = first_line(path + "/level");
      if (!type || !level || (*type != "Data" && *type != "Unified")) continue;
      const auto size = first_line(path + "/size");
      const auto shared = first_line(path + "/shared_cpu_list");
      const int sharing = shared ? cpu_list_count(*shared) : 0;
      caches.push_back({std::atoi(level->c_str()), *type == "Data" ? "data" : "unified",
                        size ? parse_size(*size) : 0, sharing > 0 ? sharing : 1, "sysfs"});
    }
    break;  // the first CPU with caches speaks for all
  }
  sort_by_level(caches);
  return caches;
}

std::optional<CacheLevel> decode_cache_subleaf(uint32_t eax, uint32_t ebx, uint32_t ecx,
                                               const std::string& source) {
  const uint32_t type = eax & 0x1f;  // 1 data, 2 instruction, 3 unified
  if (type != 1 && type != 3) return std::nullopt;
  const uint64_t ways = ((ebx >> 22) & 0x3ff) + 1;
  const uint64_t partitions = ((ebx >> 12) & 0x3ff) + 1;
  const uint64_t line = (ebx & 0xfff) + 1;
  const uint64_t sets = uint64_t{ecx} + 1;
  return CacheLevel{static_cast<int>((eax >> 5) & 0x7), type == 1 ? "data" : "unified",
                    ways * partitions * line * sets, static_cast<int>(((eax >> 14) & 0xfff) + 1), source};
}

std::vector<CacheLevel> decode_amd_legacy_leaves(uint32_t ecx_80000005, uint32_t ecx_80000006,
                                                 uint32_t edx_80000006, int threads_per_core,
                                                 int logical_cpus) {
  std::vector<CacheLevel> caches;
  const uint64_t l1_kib = ecx_80000005 >> 24, l2_kib = ecx_80000006 >> 16;
  const uint64_t l3_half_mib = edx_80000006 >> 18;
  if (l1_kib > 0) caches.push_back({1, "data", l1_kib << 10, threads_per_core, "CPUID leaf 0x80000005"});
  if (l2_kib > 0) caches.push_back({2, "unified", l2_kib << 10, threads_per_core, "CPUID leaf 0x80000006"});
  if (l3_half_mib > 0) {
    caches.push_back({3, "unified", l3_half_mib << 19, logical_cpus, "CPUID leaf 0x80000006"});
  }
  return caches;
}

std::vector<CacheLevel> caches_from_cpuid(int threads_per_core, int logical_cpus) {
  std::vector<CacheLevel> caches;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  const unsigned max_leaf = __get_cpuid_max(0, nullptr);
  const unsigned max_extended = __get_cpuid_max(0x80000000, nullptr);
  __cpuid(0, eax, ebx, ecx, edx);
  const bool amd_style = (ebx == 0x68747541 && edx == 0x69746e65 && ecx == 0x444d4163) ||  // AuthenticAMD
                         (ebx == 0x6f677948 && edx == 0x6e65476e && ecx == 0x656e6975);    // HygonGenuine
  const auto deterministic = [&](unsigned leaf, const std::string& source) {
    for (unsigned subleaf = 0; subleaf < 16; ++subleaf) {
      __cpuid_count(leaf, subleaf, eax, ebx, ecx, edx);
      if ((eax & 0x1f) == 0) break;  // no more caches
      if (auto cache = decode_cache_subleaf(eax, ebx, ecx, source)) caches.push_back(*cache);
    }
  };
  if (amd_style) {
    bool topology_extensions = false;
    if (max_extended >= 0x80000001) {
      __cpuid(0x80000001, eax, ebx, ecx, edx);
      topology_extensions = (ecx >> 22) & 1;
    }
    if (topology_extensions && max_extended >= 0x8000001D) deterministic(0x8000001D, "CPUID leaf 0x8000001D");
    if (caches.empty() && max_extended >= 0x80000006) {
      unsigned ecx5 = 0, ecx6 = 0, edx6 = 0;
      __cpuid(0x80000005, eax, ebx, ecx5, edx);
      __cpuid(0x80000006, eax, ebx, ecx6, edx6);
      caches = decode_amd_legacy_leaves(ecx5, ecx6, edx6, threads_per_core, logical_cpus);
    }
  } else if (max_leaf >= 4) {
    deterministic(4, "CPUID leaf 4");
  }
#else
  (void)threads_per_core;
#endif
  for (CacheLevel& cache : caches) cache.shared_by_cpus = std::min(cache.shared_by_cpus, logical_cpus);
  sort_by_level(caches);
  return caches;
}

CacheFindings checked_caches(std::vector<CacheLevel> found) {
  constexpr uint64_t kib = 1024, mib = 1024 * kib;
  CacheFindings findings;
  for (CacheLevel& cache : found) {
    const std::string what = "The " + level_name(cache) + " " + cache.kind + " cache size";
    const int sharing = std::max(cache.shared_by_cpus, 1);
    if (cache.bytes == 0) {
      findings.warnings.push_back(what + " is unknown (" + cache.source + " gives none); its level is not measured.");
    } else if (cache.bytes < kib) {
      findings.warnings.push_back(what + " of " + readable_bytes(cache.bytes) + " from " + cache.source +
                                  " is implausible (below 1 KiB); its level is not measured.");
    } else if (cache.bytes > 128 * mib && cache.bytes / sharing > 16 * mib) {
      findings.warnings.push_back(what + " of " + readable_bytes(cache.bytes) + " from " + cache.source +
                                  " is implausible (above 128 MiB, and above 16 MiB for each of the " +
                                  std::to_string(sharing) + " logical CPUs that share it); its level is not measured.");
    } else {
      findings.caches.push_back(cache);
    }
  }
  if (findings.caches.empty()) {
    findings.warnings.push_back(
        "No cache size is known: neither sysfs nor CPUID gives a usable one, so only memory bandwidth is measured.");
  }
  return findings;
}

CacheFindings machine_caches(const std::string& cpu_root, int logical_cpus) {
  std::vector<CacheLevel> found = caches_from_sysfs(cpu_root);
  if (found.empty()) {
    const auto siblings = first_line(cpu_root + "/cpu0/topology/thread_siblings_list");
    const int threads_per_core = siblings ? std::max(cpu_list_count(*siblings), 1) : 1;
    found = caches_from_cpuid(threads_per_core, logical_cpus);
  }
  return checked_caches(std::move(found));
}

uint64_t machine_cache_bytes(const CacheLevel& cache, int logical_cpus) {
  const int sharing = std::max(cache.shared_by_cpus, 1);
  return cache.bytes * static_cast<uint64_t>(std::max((logical_cpus + sharing - 1) / sharing, 1));
}

uint64_t last_level_cache_bytes(const std::vector<CacheLevel>& caches, int logical_cpus) {
  return caches.empty() ? 0 : machine_cache_bytes(caches.back(), logical_cpus);
}

std::vector<ReadWorkingSet> cache_working_sets(const std::vector<CacheLevel>& caches, int team_threads,
                                               uint64_t granule) {
  std::vector<ReadWorkingSet> sets;
  for (const CacheLevel& cache : caches) {
    const std::string name = level_name(cache);
    if (!sets.empty() && sets.back().level == name) continue;  // one figure per level
    const uint64_t sharers = static_cast<uint64_t>(std::max(std::min(team_threads, cache.shared_by_cpus), 1));
    const uint64_t per_thread = std::max(cache.bytes / 2 / sharers / granule, uint64_t{1}) * granule;
    sets.push_back({name, per_thread, per_thread * sharers});
  }
  return sets;
}
