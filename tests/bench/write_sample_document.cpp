// Writes the JSON document of a made-up run of REPEATS sweeps (default 1) to
// FILE, for test_bench_json.py to check.
#include <cstdio>
#include <cstdlib>

#include "bench/atomic_file.h"
#include "bench/bench_json.h"
#include "tests/bench/sample_document.h"

int main(int argc, char** argv) {
  const int repeats = argc == 3 ? std::atoi(argv[2]) : 1;
  if (argc < 2 || argc > 3 || repeats < 1) {
    std::fprintf(stderr, "usage: write_sample_document FILE [REPEATS]\n");
    return 2;
  }
  const std::string problem = write_file_atomically(argv[1], bench_json(sample_document(repeats)));
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
  return 0;
}
