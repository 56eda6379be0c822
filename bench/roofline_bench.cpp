// How close the report comes to this machine's roofline. Measures the
// machine's limits (multiply-plus-add peaks, read bandwidth), runs the real
// sweep exactly as korvanta-cpu does, measures the limits again, and prints
// per cell the rate, the bandwidth and the roofline efficiency
//   max(GB/s / read bandwidth, rate / peak of the type),
// then the lowest and the median cell, and the sweep's wall time against its
// ideal time: 29 executions per cell at the roofline of the whole team, and
// also the ideal of the executions the harness really runs, those on half the
// team held to the half team's own limits.
//
//   korvanta-bench [array size(1024^2)]     default: 4 x threads, as the report

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/machine_limits.h"
#include "src/kernels_cpu.h"
#include "src/report.h"
#include "src/timing_harness.h"
#include "src/working_array.h"

namespace {

struct Cell {
  const char* type;
  unsigned compute_iters;
  double rate;       // 10^9 operations per second, as the report prints it
  double bandwidth;  // 10^9 bytes per second
  double efficiency;
};

// The report's rows: 13 comma-separated fields; rate and GB/s of the three
// groups are fields 3 and 4, 7 and 8, 11 and 12.
std::vector<std::vector<double>> parse_rows(const std::string& report) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<double> fields;
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, ',')) {
      char* end = nullptr;
      const double value = std::strtod(part.c_str(), &end);
      if (end == part.c_str()) break;
      fields.push_back(value);
    }
    if (fields.size() == 13) rows.push_back(fields);
  }
  return rows;
}

MachineLimits best_of(const MachineLimits& a, const MachineLimits& b) {
  return {std::max(a.float_ops_per_s, b.float_ops_per_s), std::max(a.double_ops_per_s, b.double_ops_per_s),
          std::max(a.integer_ops_per_s, b.integer_ops_per_s),
          std::max(a.read_bytes_per_s, b.read_bytes_per_s)};
}

void print_limits(const char* when, const MachineLimits& limits) {
  std::printf("%-7s peak float %8.2f GFLOPS, double %8.2f GFLOPS, int32 %8.2f GIOPS; read %7.2f GB/s\n",
              when, limits.float_ops_per_s / 1e9, limits.double_ops_per_s / 1e9,
              limits.integer_ops_per_s / 1e9, limits.read_bytes_per_s / 1e9);
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = omp_get_max_threads();
  const uint64_t array_size = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 4u * threads;
  if (array_size == 0) {
    std::fprintf(stderr, "usage: korvanta-bench [array size(1024^2)]\n");
    return 1;
  }
  const uint64_t element_count = array_size * doubles_per_unit;
  double* array = allocate_working_array(element_count);
  if (array == nullptr) {
    std::fprintf(stderr, "cannot allocate %llu MB\n", static_cast<unsigned long long>(array_size * 8));
    return 2;
  }
  std::fill(array, array + element_count, 0.0);
  std::printf("korvanta-bench: %d threads, %llu MB, kernels on %s\n", threads,
              static_cast<unsigned long long>(array_size * 8), best_target_name());

  constexpr int tries = 5;
  const int half_team = threads > 1 ? threads / 2 : 1;
  const MachineLimits before = measure_machine_limits(array, element_count, threads, tries);
  const MachineLimits half_before =
      threads > 1 ? measure_machine_limits(array, element_count, half_team, tries) : before;
  print_limits("before", before);

  std::ostringstream report;
  std::streambuf* const console = std::cout.rdbuf(report.rdbuf());
  const auto start = std::chrono::steady_clock::now();
  korvantaCPU(array, element_count);
  const std::chrono::duration<double> sweep_seconds = std::chrono::steady_clock::now() - start;
  std::cout.rdbuf(console);

  const MachineLimits after = measure_machine_limits(array, element_count, threads, tries);
  const MachineLimits half_after =
      threads > 1 ? measure_machine_limits(array, element_count, half_team, tries) : after;
  print_limits("after", after);
  const MachineLimits limits = best_of(before, after);
  const MachineLimits half_limits = best_of(half_before, half_after);
  print_limits("best", limits);
  std::printf("on %d thread%s:\n", half_team, half_team == 1 ? "" : "s");
  print_limits("best", half_limits);

  const std::vector<std::vector<double>> rows = parse_rows(report.str());
  if (rows.size() != 26) {
    std::fprintf(stderr, "the sweep printed %zu rows, not 26:\n%s", rows.size(), report.str().c_str());
    return 3;
  }
  const char* const type_names[3] = {"float", "double", "int32"};
  const double peaks[3] = {limits.float_ops_per_s, limits.double_ops_per_s, limits.integer_ops_per_s};
  const double half_peaks[3] = {half_limits.float_ops_per_s, half_limits.double_ops_per_s,
                                half_limits.integer_ops_per_s};
  const uint64_t data_bytes = element_count * 8;
  const uint64_t view_elements[3] = {data_bytes / 4, data_bytes / 8, data_bytes / 4};

  std::vector<Cell> cells;
  double ideal_seconds = 0, harness_ideal_seconds = 0;
  std::printf("\n%5s | %-33s | %-33s | %-33s\n", "iters", "float: GFLOPS  GB/s  efficiency",
              "double: GFLOPS  GB/s  efficiency", "int32: GIOPS  GB/s  efficiency");
  for (const std::vector<double>& row : rows) {
    const auto iters = static_cast<unsigned>(row[0]);
    std::printf("%5u", iters);
    for (int g = 0; g < 3; ++g) {
      const double rate = row[3 + 4 * g], bandwidth = row[4 + 4 * g];
      const double efficiency =
          std::max(bandwidth * 1e9 / limits.read_bytes_per_s, rate * 1e9 / peaks[g]);
      cells.push_back({type_names[g], iters, rate, bandwidth, efficiency});
      std::printf(" | %9.2f %8.2f %12.3f", rate, bandwidth, efficiency);
      const double ops = static_cast<double>(op_count(view_elements[g], iters));
      const double full_team = std::max(data_bytes / limits.read_bytes_per_s, ops / peaks[g]);
      const double half = std::max(data_bytes / half_limits.read_bytes_per_s, ops / half_peaks[g]);
      ideal_seconds += (1 + full_team_runs + half_team_runs) * full_team;  // 29
      // Each cell also runs once untimed, on the team the cell before left:
      // the half team, except in the first cell. With one thread the half
      // team is the whole team and `half` equals `full_team`.
      const int first_cell = cells.size() == 1 ? 1 : 0;  // this cell is in already
      const int half_runs = threads > 1 ? half_team_runs : 0;
      harness_ideal_seconds += (full_team_runs + first_cell) * full_team + (half_runs + 1 - first_cell) * half;
    }
    std::printf("\n");
  }

  std::sort(cells.begin(), cells.end(),
            [](const Cell& a, const Cell& b) { return a.efficiency < b.efficiency; });
  const Cell& lowest = cells.front();
  const Cell& median = cells[cells.size() / 2];
  std::printf("\nlowest efficiency %.3f (%s, %u iterations); median %.3f (%s, %u iterations)\n",
              lowest.efficiency, lowest.type, lowest.compute_iters, median.efficiency, median.type,
              median.compute_iters);
  std::printf("sweep %.2f s, ideal %.2f s: %.3f x ideal\n", sweep_seconds.count(), ideal_seconds,
              sweep_seconds.count() / ideal_seconds);
  std::printf("ideal of the harness's executions, those on %d thread%s at its limits: %.2f s: %.3f x that ideal\n",
              half_team, half_team == 1 ? "" : "s", harness_ideal_seconds,
              sweep_seconds.count() / harness_ideal_seconds);
  release_working_array(array);
  return 0;
}
