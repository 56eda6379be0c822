// korvanta-cpu: a roofline benchmark. Parses the command line, owns the
// working array and hands it to the measuring code.
#include <omp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "korvanta_version.h"
#include "src/array_refusal.h"
#include "src/command_line.h"
#include "src/kernels_cpu.h"
#include "src/output_check.h"
#include "src/preamble.h"
#include "src/simd_target.h"
#include "src/working_array.h"

namespace {

// Exit statuses besides 0 (complete report) and report_write_failed_status.
constexpr int usage_status = 1;
constexpr int cannot_run_status = 2;

// One line of output, checked as soon as it is flushed.
void print_line(const std::string& line) {
  std::cout << line << std::endl;
  end_run_if_write_failed(std::cout);
}

// A refusal to run: one line on standard error, so that a pipe into
// korvanta-plot shows it instead of swallowing it with the report.
int refuse(const std::string& why) {
  std::fputs(("korvanta-cpu: " + why + "\n").c_str(), stderr);
  return cannot_run_status;
}

}  // namespace

int main(int argc, char** argv) {
  print_line(banner_line(korvanta_version));
  const int thread_count = omp_get_max_threads();
  ArgParams params{0};
  const bool parsed = argument_parsing(argc, argv, &params);
  // Parsed with an argument: it is the size as typed. Without one, the size is
  // the default (default_array_units).
  const char* size_argument = parsed && argc >= 2 ? argv[1] : nullptr;
  // A size of 0 (typed, non-numeric, or a multiple of 2^32) is no usable size.
  if (!parsed || (size_argument != nullptr && params.array_size == 0)) {
    print_usage(std::cout);
    end_run_if_write_failed(std::cout);
    std::exit(usage_status);
  }
  print_line(options_hint_line);

  const std::string simd_refusal = restrict_simd_target_from_environment();
  if (!simd_refusal.empty()) return refuse(simd_refusal);

  const ArraySize size{
      size_argument != nullptr ? params.array_size : default_array_units(thread_count),
      size_argument, thread_count};
  const uint64_t element_count = size.units * doubles_per_unit;
  const WorkingArrayRequest request = request_working_array(size);
  double* const array = request.array;
  if (array == nullptr) return refuse(request.refusal);
  print_line(working_memory_line(size.units));
  print_line(total_threads_line(thread_count));
  korvantaCPU(array, element_count);
  release_working_array(array);
  return 0;
}
