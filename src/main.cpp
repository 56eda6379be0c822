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
#include "src/simd_target.h"
#include "src/working_array.h"

namespace {

// Exit statuses besides 0 (complete report) and report_write_failed_status.
constexpr int usage_status = 1;
constexpr int cannot_run_status = 2;

}  // namespace

int main(int argc, char** argv) {
  std::cout << "korvanta-cpu (" << korvanta_version << ")" << std::endl;
  end_run_if_write_failed(std::cout);
  const int thread_count = omp_get_max_threads();
  ArgParams params{0};
  const bool parsed = argument_parsing(argc, argv, &params);
  // Parsed with an argument: it is the size as typed. Without one, the size is
  // the default, 4 x the thread count, computed in 64 bits: a huge thread
  // count must not wrap it.
  const char* size_argument = parsed && argc >= 2 ? argv[1] : nullptr;
  // A size of 0 (typed, non-numeric, or a multiple of 2^32) is no usable size.
  if (!parsed || (size_argument != nullptr && params.array_size == 0)) {
    print_usage(std::cout);
    end_run_if_write_failed(std::cout);
    std::exit(usage_status);
  }
  std::cout << "Use \"-h\" argument to see available options" << std::endl;
  end_run_if_write_failed(std::cout);

  const std::string simd_refusal = restrict_simd_target_from_environment();
  if (!simd_refusal.empty()) {
    std::fputs(("korvanta-cpu: " + simd_refusal + "\n").c_str(), stderr);
    return cannot_run_status;
  }

  const ArraySize size{
      size_argument != nullptr ? params.array_size : 4 * static_cast<uint64_t>(thread_count),
      size_argument, thread_count};
  const uint64_t element_count = size.units * doubles_per_unit;
  const WorkingArrayRequest request = request_working_array(size);
  double* const array = request.array;
  if (array == nullptr) {
    std::cout << request.refusal << std::endl;
    end_run_if_write_failed(std::cout);
    return cannot_run_status;
  }
  std::cout << "Working memory size: " << size.units * 8 << "MB" << std::endl;
  end_run_if_write_failed(std::cout);
  std::cout << "Total threads: " << thread_count << std::endl;
  end_run_if_write_failed(std::cout);
  korvantaCPU(array, element_count);
  release_working_array(array);
  return 0;
}
