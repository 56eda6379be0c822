// Every int kernel variant against the reference kernel, on every SIMD
// target that this machine supports. One file per element type keeps each
// translation unit's share of the unrolled variants manageable.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/unit/kernel_int_test.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
// Only after foreach_target.h, since it includes highway.h itself.
#include "hwy/tests/hwy_gtest.h"
#include "tests/unit/kernel_differential-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

void IntVariantsMatchReference() { differential::check_every_count<int>(); }

// Counts outside the sweep whose regrouped integer lanes fall into uneven
// groups: one lane of two rounds (9), three and five (11, 13), seven (15),
// surplus rounds after shared ones (17, 23, 33), and the first count that
// runs unregrouped (136).
void IntCountsOutsideTheSweepMatchReference() {
  differential::check_counts<int>(std::integer_sequence<uint64_t, 5, 9, 11, 13, 15, 17, 23, 33, 136>{});
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta {
HWY_BEFORE_TEST(IntKernelTest);
HWY_EXPORT_AND_TEST_P(IntKernelTest, IntVariantsMatchReference);
HWY_EXPORT_AND_TEST_P(IntKernelTest, IntCountsOutsideTheSweepMatchReference);
}  // namespace korvanta
#endif
