// Writes the JSON document of a made-up run to the file named by its
// argument, for test_bench_json.py to check.
#include <cstdio>

#include "bench/atomic_file.h"
#include "bench/bench_json.h"
#include "tests/bench/sample_document.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_sample_document FILE\n");
    return 2;
  }
  const std::string problem = write_file_atomically(argv[1], bench_json(sample_document()));
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  return 0;
}
