// Every cell's kernel plan on the best target of the running machine.

#include "src/kernel_plan.h"

#include <cstdint>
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

std::vector<KernelPlan> kernel_plans() {
  std::vector<KernelPlan> plans;
  HWY_DYNAMIC_DISPATCH(korvanta::sweep_plans)(&plans);
  return plans;
}
#endif  // HWY_ONCE
