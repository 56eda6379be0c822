// The kernel plans of a few cells on every target: a change of the tuning
// table or of its rules shows here as a changed plan, to be confirmed by
// updating the table below with the measurement that motivated it.

#include "src/kernel_plan.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "src/compiler_order.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/unit/kernel_plan_test.cpp"
#include "gtest/gtest.h"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "hwy/tests/hwy_gtest.h"
#include "src/kernel_plan-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

std::string describe(const KernelPlan& p) {
  return std::string(p.type) + " " + std::to_string(p.compute_iters) + ": " + p.chains + " W" +
         std::to_string(p.vector_lanes) + " x" + std::to_string(p.elements_side_by_side) + " lanes" +
         std::to_string(p.lanes_in_flight) + " step" + std::to_string(p.rounds_per_step) +
         (p.rounds_loop_kept ? " loop" : "") + " fused" + std::to_string(p.fused_additions) + "/" +
         std::to_string(p.fused_formations) + (p.first_additions_merged ? " merged" : "") +
         (p.tiles_in_registers ? " registers" : " ahead" + std::to_string(p.tiles_ahead)) + " rows" +
         std::to_string(p.row_prefetch_bytes) + (p.next_group_prefetch ? " next-group" : "") + " kernels" +
         std::to_string(p.kernels_to_choose_from);
}

// Per target, the plans of the cells below, as describe() writes them.
// Compilers that keep the written order (Clang) run their long chains by
// rows of their own.
struct PinnedTarget {
  const char* target;
  bool written_order;
  std::vector<std::string> plans;
};

void PinnedPlans() {
  const KernelPlan plans[] = {plan_of<float, 0>(),   plan_of<float, 16>(), plan_of<float, 512>(), plan_of<double, 8>(),
                              plan_of<double, 64>(), plan_of<int, 0>(),    plan_of<int, 24>(),    plan_of<int, 320>()};
  const PinnedTarget pinned[] = {
      {"AVX3",
       false,
       {"float 0: short W16 x8 lanes0 step0 fused4/0 merged ahead3 rows1024 kernels4",
        "float 16: short W16 x8 lanes0 step0 fused7/0 ahead3 rows1024 kernels1",
        "float 512: long W16 x3 lanes8 step4 fused7/0 ahead3 rows1024 kernels1",
        "double 8: short W8 x4 lanes0 step0 fused7/0 ahead3 rows1024 next-group kernels2",
        "double 64: long W8 x2 lanes8 step4 fused7/0 ahead3 rows1024 kernels1",
        "int32 0: regrouped W16 x4 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 24: regrouped W16 x4 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 320: long W16 x2 lanes2 step4 fused0/0 ahead0 rows0 kernels1"}},
      {"AVX2",
       false,
       {"float 0: short W8 x4 lanes0 step0 fused1/0 registers rows1024 kernels1",
        "float 16: long W8 x1 lanes8 step4 loop fused1/0 ahead2 rows1024 next-group kernels1",
        "float 512: long W8 x1 lanes8 step4 loop fused1/0 ahead2 rows1024 next-group kernels1",
        "double 8: short W4 x2 lanes0 step0 fused1/0 registers rows1024 kernels1",
        "double 64: long W4 x1 lanes8 step4 loop fused1/0 ahead2 rows1024 kernels1",
        "int32 0: regrouped W8 x4 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 24: regrouped W8 x2 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 320: long W8 x2 lanes8 step4 loop fused0/0 ahead0 rows0 kernels1"}},
      {"SSE4",
       false,
       {"float 0: short W4 x2 lanes0 step0 fused0/0 registers rows1024 kernels1",
        "float 16: long W4 x1 lanes8 step4 fused0/0 ahead2 rows1024 next-group kernels1",
        "float 512: long W4 x1 lanes8 step4 fused0/0 ahead2 rows1024 next-group kernels1",
        "double 8: short W2 x1 lanes0 step0 fused0/0 registers rows1024 kernels1",
        "double 64: long W2 x1 lanes8 step4 fused0/0 ahead2 rows1024 kernels1",
        "int32 0: regrouped W4 x4 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 24: regrouped W4 x2 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 320: long W4 x2 lanes8 step4 fused0/0 ahead0 rows0 kernels1"}},
      {"SCALAR",
       false,
       {"float 0: short W1 x1 lanes0 step0 fused0/0 registers rows1024 kernels1",
        "float 16: long W1 x1 lanes8 step4 fused0/0 ahead2 rows1024 next-group kernels1",
        "float 512: long W1 x1 lanes8 step4 fused0/0 ahead2 rows1024 next-group kernels1",
        "double 8: short W1 x1 lanes0 step0 fused0/0 registers rows1024 kernels1",
        "double 64: long W1 x1 lanes8 step4 fused0/0 ahead2 rows1024 kernels1",
        "int32 0: regrouped W1 x4 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 24: regrouped W1 x2 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 320: long W1 x2 lanes8 step4 fused0/0 ahead0 rows0 kernels1"}},
      {"AVX3",
       true,
       {"float 0: short W16 x8 lanes0 step0 fused4/0 merged ahead3 rows1024 kernels4",
        "float 16: short W16 x8 lanes0 step0 fused7/0 ahead3 rows1024 kernels1",
        "float 512: long W16 x3 lanes8 step4 fused7/0 ahead3 rows1024 kernels1",
        "double 8: short W8 x4 lanes0 step0 fused7/0 ahead3 rows1024 next-group kernels2",
        "double 64: long W8 x2 lanes8 step4 fused7/0 ahead3 rows1024 kernels1",
        "int32 0: regrouped W16 x4 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 24: regrouped W16 x4 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 320: long W16 x2 lanes8 step4 fused0/0 ahead0 rows0 kernels1"}},
      {"AVX2",
       true,
       {"float 0: short W8 x4 lanes0 step0 fused1/0 registers rows1024 kernels1",
        "float 16: long W8 x1 lanes8 step4 loop fused1/0 ahead2 rows1024 next-group kernels1",
        "float 512: long W8 x1 lanes8 step2 loop fused1/0 ahead2 rows1024 next-group kernels1",
        "double 8: short W4 x2 lanes0 step0 fused1/0 registers rows1024 kernels1",
        "double 64: long W4 x1 lanes8 step2 loop fused1/0 ahead2 rows1024 kernels1",
        "int32 0: regrouped W8 x4 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 24: regrouped W8 x2 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 320: long W8 x1 lanes8 step2 loop fused0/0 ahead0 rows0 kernels1"}},
      {"SSE4",
       true,
       {"float 0: short W4 x2 lanes0 step0 fused0/0 registers rows1024 kernels1",
        "float 16: long W4 x1 lanes8 step4 fused0/0 ahead2 rows1024 next-group kernels1",
        "float 512: long W4 x1 lanes8 step2 loop fused0/0 ahead2 rows1024 next-group kernels1",
        "double 8: short W2 x1 lanes0 step0 fused0/0 registers rows1024 kernels1",
        "double 64: long W2 x1 lanes8 step2 loop fused0/0 ahead2 rows1024 kernels1",
        "int32 0: regrouped W4 x4 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 24: regrouped W4 x2 lanes0 step0 fused0/0 ahead0 rows0 kernels1",
        "int32 320: long W4 x1 lanes8 step2 loop fused0/0 ahead0 rows0 kernels1"}}};
  const std::string target = hwy::TargetName(HWY_TARGET);
  for (const PinnedTarget& p : pinned) {
    if (target != p.target || p.written_order != compiler_keeps_written_order) continue;
    ASSERT_EQ(std::size(plans), p.plans.size());
    for (size_t i = 0; i < p.plans.size(); ++i) EXPECT_EQ(p.plans[i], describe(plans[i])) << target;
    return;
  }
  GTEST_SKIP() << "no plans pinned for " << target << (compiler_keeps_written_order ? " under this compiler" : "");
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta {
HWY_BEFORE_TEST(KernelPlanTest);
HWY_EXPORT_AND_TEST_P(KernelPlanTest, PinnedPlans);
}  // namespace korvanta
#endif
