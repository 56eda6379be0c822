// The measuring code: the sweep over all iteration counts and its report.
#pragma once

#include <cstdint>

#include "src/sweep_sink.h"

// Measures the working array (element_count doubles, a positive multiple of
// 1024 * 1024, 64-byte aligned) for every iteration count, handing each row
// to `sink`. The kernels take blocks in groups of up to 16, which such arrays
// always fill.
void run_sweep(double* array, uint64_t element_count, SweepSink& sink);

// The sweep with its CSV report on standard output.
void korvantaCPU(double* array, uint64_t element_count);

// One untimed pass of the double kernel with 16 iterations over the array;
// stores the total into element 0 and returns the elapsed microseconds.
int64_t runbench_warmup(double* array, uint64_t element_count);
