// What the kernels on the chosen SIMD target do beside the arithmetic of
// the kernel's definition: the shuffles of their transposes, and the exact
// rewrites that save operations.
#pragma once

#include <cstdint>

struct KernelWork {
  // Shuffle operations per element of float, double and int32 (one
  // operation per lane of a vector shuffle, as additions are counted): the
  // float and double kernels transpose every loaded W x W tile once, in
  // log2(W) rounds of two-input shuffles of every vector (W lanes per
  // vector), so log2(W) per element; the int32 kernel transposes nothing.
  uint32_t transpose_shuffles[3] = {0, 0, 0};
  // At 0 iterations the float and double kernels add an element's first
  // four lanes as one multiply-add v * 4 + v (merge_first_additions).
  bool merge_first_additions = false;
};
