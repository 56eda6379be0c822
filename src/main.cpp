// korvanta-cpu: a roofline benchmark. Parses the command line, owns the
// working array and hands it to the measuring code.
#include <omp.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "korvanta_version.h"
#include "src/command_line.h"
#include "src/kernels_cpu.h"
#include "src/working_array.h"

int main(int argc, char** argv) {
  std::cout << "korvanta-cpu (" << korvanta_version << ")" << std::endl;
  const int thread_count = omp_get_max_threads();
  ArgParams params{static_cast<uint32_t>(4 * thread_count)};
  // A size of 0 (typed, non-numeric, or a multiple of 2^32) is no usable size.
  if (!argument_parsing(argc, argv, &params) || params.array_size == 0) {
    print_usage(std::cout);
    std::exit(1);
  }
  std::cout << "Use \"-h\" argument to see available options" << std::endl;

  const uint64_t element_count = params.array_size * doubles_per_unit;
  const uint64_t megabytes = static_cast<uint64_t>(params.array_size) * 8;
  double* array = allocate_working_array(element_count);
  if (array == nullptr) {
    std::cout << "Cannot allocate " << megabytes << "MB of working memory" << std::endl;
    return 2;
  }
  std::cout << "Working memory size: " << megabytes << "MB" << std::endl;
  std::cout << "Total threads: " << thread_count << std::endl;
  korvantaCPU(array, element_count);
  release_working_array(array);
  return 0;
}
