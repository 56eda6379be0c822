// The plan of one cell from the tuning table's rules, compiled once per SIMD
// target like the kernels that follow the same rules.

#if defined(KORVANTA_KERNEL_PLAN_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KORVANTA_KERNEL_PLAN_INL_H_
#undef KORVANTA_KERNEL_PLAN_INL_H_
#else
#define KORVANTA_KERNEL_PLAN_INL_H_
#endif

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hwy/highway.h"
#include "src/kernel_arithmetic.h"
#include "src/kernel_plan.h"
#include "src/kernel_tuning-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

template <typename T, uint32_t compute_iters>
constexpr KernelPlan plan_of() {
  namespace hn = hwy::HWY_NAMESPACE;
  constexpr bool floating = hwy::IsFloat<T>();
  constexpr size_t W = floating ? hn::MaxLanes(hn::ScalableTag<T>()) : hn::MaxLanes(hn::ScalableTag<uint32_t>());
  constexpr bool regrouped = !floating && integer_sums_regrouped<compute_iters>();
  constexpr bool short_lanes = !regrouped && short_chains<T, compute_iters>();
  constexpr bool long_lanes = !regrouped && !short_lanes;
  constexpr uint64_t rounds = rounds_after_first(compute_iters);
  KernelPlan plan{};
  plan.type = std::is_same_v<T, float> ? "float" : std::is_same_v<T, double> ? "double" : "int32";
  plan.compute_iters = compute_iters;
  plan.chains = regrouped ? "regrouped" : short_lanes ? "short" : "long";
  plan.vector_lanes = W;
  plan.elements_side_by_side = kernel_elements_side_by_side<T, compute_iters, W>();
  plan.lanes_in_flight = long_lanes ? lanes_in_flight<T, compute_iters>() : 0;
  plan.rounds_per_step = long_lanes && rounds > 0 ? korvanta::HWY_NAMESPACE::rounds_per_step(rounds) : 0;
  plan.rounds_loop_kept = long_lanes && rounds > 0 && keep_rounds_loop(rounds);
  plan.fused_additions = fused_additions<T, compute_iters>();
  plan.fused_formations = fused_formations<T, compute_iters>();
  plan.first_additions_merged = first_additions_merged<T, compute_iters>(table_merges_first_additions);
  if constexpr (floating) {
    plan.tiles_in_registers = tiles_in_registers<T, compute_iters, W>();
    plan.tiles_ahead = plan.tiles_in_registers ? 0 : KernelTuning::tiles_ahead.here();
    plan.row_prefetch_bytes = KernelTuning::row_prefetch_bytes.here();
    plan.next_group_prefetch = prefetch_next_group<T, compute_iters>();
  }
  plan.kernels_to_choose_from = kernel_choice_count<T, compute_iters>();
  return plan;
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_KERNEL_PLAN_INL_H_
