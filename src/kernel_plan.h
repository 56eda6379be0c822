// What code each cell of the sweep runs on the SIMD target that dispatch
// chooses: the outcome of the tuning table's rules for one element type and
// count, so that a change of the table or the rules shows as a change of
// plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct KernelPlan {
  const char* type;  // "float", "double", "int32"
  uint32_t compute_iters;
  // "short": each lane formed where it joins the running sum; "long": lanes
  // as chains of their own; "regrouped": integer sums regrouped.
  const char* chains;
  size_t vector_lanes;           // elements per vector
  size_t elements_side_by_side;  // element vectors whose chains overlap
  size_t lanes_in_flight;        // long chains: lanes at once, else 0
  uint64_t rounds_per_step;      // long chains: rounds per step of their loop, else 0
  bool rounds_loop_kept;         // long chains: the rounds stay a loop
  size_t fused_additions;        // additions moved onto the multiply-add units
  size_t fused_formations;       // of those, lanes formed there
  bool first_additions_merged;   // at 0 iterations, in the table's kernel
  // Floats and doubles: tiles kept in registers, else tiles_ahead of them
  // loaded through the ring; row prefetch distance; next group into L2.
  bool tiles_in_registers;
  size_t tiles_ahead;
  uint64_t row_prefetch_bytes;
  bool next_group_prefetch;
  size_t kernels_to_choose_from;  // 1, or the kernels tried at run time
};

// Every cell's plan, in the sweep's order: per count float, double, int32.
std::vector<KernelPlan> kernel_plans();

// A plan in one line, its zero and false fields left out: "short x8 fused4
// merged ahead3 rows1024 kernels4".
std::string plan_summary(const KernelPlan& plan);
