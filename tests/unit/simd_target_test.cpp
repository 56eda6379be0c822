// Choosing the SIMD target by name, as KORVANTA_SIMD does.
#include "src/simd_target.h"

#include <string>

#include "gtest/gtest.h"
#include "hwy/targets.h"

namespace {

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
