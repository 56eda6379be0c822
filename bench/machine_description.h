// What the figures were measured on: processor, caches, SIMD target,
// threads and their placement, compiler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/cache_info.h"
#include "src/kernel_plan.h"

struct MachineDescription {
  std::optional<std::string> cpu_model;  // nothing when /proc/cpuinfo names none
  int logical_cpus;
  int memory_nodes;
  std::vector<CacheLevel> caches;  // the usable ones
  std::string simd_target;         // "AVX-512", "AVX2", ...
  // The kernels' tuning values on that target, in the table's order.
  std::vector<std::pair<std::string, uint64_t>> kernel_tuning;
  int threads;                     // OpenMP's team
  std::optional<std::string> omp_places;     // as set in the environment
  std::optional<std::string> omp_proc_bind;
  std::string compiler;  // "GCC 12.2.0"
  // What each cell's kernel runs on that target, in the sweep's order.
  std::vector<KernelPlan> kernel_plans;
};

// The processor's name in the text of /proc/cpuinfo: "model name", else
// "Processor" (older ARM kernels), else implementer and part of an ARM core.
std::optional<std::string> cpu_model_from_cpuinfo(const std::string& cpuinfo);

// Directories node0, node1, ... under node_root; 1 when there are none.
int memory_node_count(const std::string& node_root);

std::string compiler_name();

// Logical CPUs online now; at least 1.
int online_logical_cpus();

// This machine, with its caches already found and the team's size.
MachineDescription describe_machine(std::vector<CacheLevel> caches, int threads);
