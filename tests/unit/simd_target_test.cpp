// Choosing the SIMD target by name, as KORVANTA_SIMD does.
#include "src/simd_target.h"

#include <string>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/unit/simd_target_test.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta_test {
namespace HWY_NAMESPACE {
// The target that dispatched code runs on.
int64_t dispatched_target() { return HWY_TARGET; }
}  // namespace HWY_NAMESPACE
}  // namespace korvanta_test
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "gtest/gtest.h"
#include "hwy/targets.h"

namespace korvanta_test {
HWY_EXPORT(dispatched_target);
}  // namespace korvanta_test

namespace {

int64_t dispatched_target() { return HWY_DYNAMIC_DISPATCH(korvanta_test::dispatched_target)(); }

// Each test leaves every target enabled again.
class SimdTargetTest : public ::testing::Test {
 protected:
  void TearDown() override { hwy::DisableTargets(0); }
};

TEST_F(SimdTargetTest, EveryAvailableTargetCanBeChosenByItsName) {
  const int64_t usable = hwy::SupportedTargets() & HWY_TARGETS;
  for (int bit = 0; bit < 63; ++bit) {
    const int64_t target = int64_t{1} << bit;
    if ((usable & target) == 0) continue;
    SCOPED_TRACE(simd_target_name(target));
    EXPECT_EQ(restrict_simd_target(simd_target_name(target)), "");
    EXPECT_EQ(chosen_simd_target(), target);
    // Asking which targets there are must not undo the restriction.
    EXPECT_NE(available_simd_targets(), "");
    EXPECT_EQ(dispatched_target(), target);
    hwy::DisableTargets(0);
  }
}

TEST_F(SimdTargetTest, NamesIgnoreCaseBlanksAndHyphens) {
  const std::string best = simd_target_name(chosen_simd_target());
  std::string loose;
  for (const char c : best) {
    if (c != '-' && c != ' ') loose += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(restrict_simd_target(" " + loose), "");
  EXPECT_EQ(simd_target_name(chosen_simd_target()), best);
}

TEST_F(SimdTargetTest, UnknownAndUnavailableNamesAreRefusedAndChangeNothing) {
  const int64_t before = chosen_simd_target();
  const std::string unknown = restrict_simd_target("avx1024");
  EXPECT_NE(unknown.find("unknown SIMD target \"avx1024\""), std::string::npos) << unknown;
  EXPECT_NE(unknown.find(simd_target_name(before)), std::string::npos) << unknown;
  // A target this build leaves out.
#if HWY_ARCH_X86
  const std::string missing = restrict_simd_target("SSSE3");
#else
  const std::string missing = restrict_simd_target("SVE");
#endif
  EXPECT_NE(missing.find("is not available here"), std::string::npos) << missing;
  EXPECT_EQ(chosen_simd_target(), before);
}

}  // namespace
#endif  // HWY_ONCE
