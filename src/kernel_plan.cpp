// Every cell's kernel plan on the best target of the running machine.

#include "src/kernel_plan.h"

#include <cstdint>
#include <string>
#include <vector>

#include "src/sweep_counts.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "src/kernel_plan.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "src/kernel_plan-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

template <uint32_t... counts>
void plans_of(std::vector<KernelPlan>* plans, std::integer_sequence<uint32_t, counts...>) {
  ((plans->push_back(plan_of<float, counts>()), plans->push_back(plan_of<double, counts>()),
    plans->push_back(plan_of<int, counts>())),
   ...);
}

void sweep_plans(std::vector<KernelPlan>* plans) { plans_of(plans, SweepCounts()); }

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta {
HWY_EXPORT(sweep_plans);
}  // namespace korvanta

std::string plan_summary(const KernelPlan& plan) {
  std::string text = plan.chains;
  const auto add = [&text](const char* name, uint64_t value) {
    if (value > 0) text += " " + std::string(name) + std::to_string(value);
  };
  add("x", plan.elements_side_by_side);
  add("lanes", plan.lanes_in_flight);
  add("step", plan.rounds_per_step);
  if (plan.rounds_loop_kept) text += " loop";
  add("fused", plan.fused_additions);
  add("formed", plan.fused_formations);
  if (plan.first_additions_merged) text += " merged";
  if (plan.tiles_in_registers) text += " registers";
  add("ahead", plan.tiles_ahead);
  add("rows", plan.row_prefetch_bytes);
  if (plan.next_group_prefetch) text += " next-group";
  if (plan.kernels_to_choose_from > 1) add("kernels", plan.kernels_to_choose_from);
  return text;
}

std::vector<KernelPlan> kernel_plans() {
  std::vector<KernelPlan> plans;
  HWY_DYNAMIC_DISPATCH(korvanta::sweep_plans)(&plans);
  return plans;
}
#endif  // HWY_ONCE
