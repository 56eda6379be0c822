// This machine's data caches, from sysfs or else from CPUID, each figure
// with its source; figures that are missing or implausible become warnings
// instead. Also the working sets that the read bandwidth of each level uses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CacheLevel {
  int level;               // 1, 2, 3, ...
  std::string kind;        // "data" or "unified"
  uint64_t bytes;          // one instance
  int shared_by_cpus;      // logical CPUs that share one instance
  std::string source;      // where the figures come from: "sysfs", "CPUID leaf 4", ...
};

struct CacheFindings {
  std::vector<CacheLevel> caches;     // usable ones, in level order
  std::vector<std::string> warnings;  // sentences about the others
};

// Data and unified caches of the lowest-numbered CPU under cpu_root (normally
// /sys/devices/system/cpu) that has a cache directory; empty when none has.
std::vector<CacheLevel> caches_from_sysfs(const std::string& cpu_root);

// The number of CPUs in a sysfs CPU list such as "0-3,8,10-11"; 0 when the
// text is no such list.
int cpu_list_count(const std::string& list);

// One subleaf of CPUID's deterministic cache leaves (AMD 0x8000001D, Intel 4),
// which share their layout; nothing for instruction caches and for the
// terminating subleaf.
std::optional<CacheLevel> decode_cache_subleaf(uint32_t eax, uint32_t ebx, uint32_t ecx,
                                               const std::string& source);

// AMD's older cache leaves: L1 data from 0x80000005 ECX, L2 from 0x80000006
// ECX and L3 from 0x80000006 EDX (sizes only: L1 and L2 belong to a core,
// shared by its threads; L3 is taken as shared by all logical CPUs).
std::vector<CacheLevel> decode_amd_legacy_leaves(uint32_t ecx_80000005, uint32_t ecx_80000006,
                                                 uint32_t edx_80000006, int threads_per_core,
                                                 int logical_cpus);

// What this processor's CPUID says: the deterministic leaves, else AMD's
// older ones; empty on other architectures. Sharing counts are capped at
// logical_cpus (a virtual machine sees only its own CPUs).
std::vector<CacheLevel> caches_from_cpuid(int threads_per_core, int logical_cpus);

// Keeps the plausible caches and says why the others are left out: a size
// of 0, one below 1 KiB, or one above 128 MiB that is also above 16 MiB per
// logical CPU sharing it (no processor has such a cache; virtual machines
// report them). Warns too when nothing is left.
CacheFindings checked_caches(std::vector<CacheLevel> found);

// sysfs under cpu_root, else CPUID, checked.
CacheFindings machine_caches(const std::string& cpu_root, int logical_cpus);

// The bytes of a cache level the whole machine holds: one instance per
// group of CPUs sharing it.
uint64_t machine_cache_bytes(const CacheLevel& cache, int logical_cpus);

// The same of the last level; 0 when no cache is known.
uint64_t last_level_cache_bytes(const std::vector<CacheLevel>& caches, int logical_cpus);

// A working set for measuring the read bandwidth of one cache level.
struct ReadWorkingSet {
  std::string level;           // "L1", "L2", ...
  uint64_t bytes_per_thread;   // what each thread reads, again and again
  uint64_t working_set_bytes;  // what one instance of the level holds
};

// About half of every level: half of a private level per thread; half of a
// shared level split among the threads of the team that share it (at most
// as many as share it). Per-thread sizes are whole multiples of `granule`
// bytes, at least one.
std::vector<ReadWorkingSet> cache_working_sets(const std::vector<CacheLevel>& caches,
                                               int team_threads, uint64_t granule);
