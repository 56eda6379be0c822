#include "bench/machine_description.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "bench/numbered_entries.h"
#include "src/kernel_tuning.h"
#include "src/simd_target.h"

namespace {

// The value of the first "key : value" line whose key is `key`.
std::optional<std::string> cpuinfo_value(const std::string& cpuinfo, const std::string& key) {
  std::istringstream lines(cpuinfo);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name != key) continue;
    const size_t value_start = line.find_first_not_of(" \t", colon + 1);
    if (value_start == std::string::npos) return std::nullopt;
    return line.substr(value_start, line.find_last_not_of(" \t\r") + 1 - value_start);
  }
  return std::nullopt;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> cpu_model_from_cpuinfo(const std::string& cpuinfo) {
  if (auto model = cpuinfo_value(cpuinfo, "model name")) return model;
  if (auto model = cpuinfo_value(cpuinfo, "Processor")) return model;
  const auto implementer = cpuinfo_value(cpuinfo, "CPU implementer");
  const auto part = cpuinfo_value(cpuinfo, "CPU part");
  if (implementer && part) return "CPU implementer " + *implementer + ", part " + *part;
  return std::nullopt;
}

int memory_node_count(const std::string& node_root) {
  const size_t nodes = numbered_entries(node_root, "node").size();
  return nodes > 0 ? static_cast<int>(nodes) : 1;
}

std::string compiler_name() {
#if defined(__clang__)
  return "Clang " + std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
         std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
  return "GCC " + std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." +
         std::to_string(__GNUC_PATCHLEVEL__);
#else
  return "unknown compiler";
#endif
}

int online_logical_cpus() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

MachineDescription describe_machine(std::vector<CacheLevel> caches, int threads) {
  MachineDescription machine;
  std::ifstream cpuinfo("/proc/cpuinfo");
  const std::string text{std::istreambuf_iterator<char>(cpuinfo), std::istreambuf_iterator<char>()};
  machine.cpu_model = cpu_model_from_cpuinfo(text);
  machine.logical_cpus = online_logical_cpus();
  machine.memory_nodes = memory_node_count("/sys/devices/system/node");
  machine.caches = std::move(caches);
  machine.simd_target = simd_target_name(chosen_simd_target());
  machine.kernel_tuning = kernel_tuning_values();
  machine.threads = threads;
  machine.omp_places = environment("OMP_PLACES");
  machine.omp_proc_bind = environment("OMP_PROC_BIND");
  machine.compiler = compiler_name();
  machine.kernel_plans = kernel_plans();
  return machine;
}
