// Every float kernel variant against the reference kernel, on every SIMD
// target that this machine supports. One file per element type keeps each
// translation unit's share of the unrolled variants manageable.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/unit/kernel_float_test.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
// Only after foreach_target.h, since it includes highway.h itself.
#include "hwy/tests/hwy_gtest.h"
#include "tests/unit/kernel_differential-inl.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

void FloatVariantsMatchReference() { differential::check_every_count<float>(); }

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta {
HWY_BEFORE_TEST(FloatKernelTest);
HWY_EXPORT_AND_TEST_P(FloatKernelTest, FloatVariantsMatchReference);
}  // namespace korvanta
#endif
