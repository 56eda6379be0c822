// Lane totals element by element against the reference, on every SIMD
// target that this machine supports. A block result hides an element that is
// one unit in the last place off under the larger sum around it; here every
// element total is compared bit for bit, over many values of every kind
// (random bits, subnormals, values near overflow, infinities, NaNs, ±0), so
// that a regrouped or merged operation that rounds differently for some
// values shows.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "tests/unit/lane_totals_test.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
// Only after foreach_target.h, since it includes highway.h itself.
#include "hwy/aligned_allocator.h"
#include "hwy/tests/hwy_gtest.h"
#include "src/lane_totals-inl.h"
#include "tests/unit/kernel_reference.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// Vectors of element values per iteration count.
constexpr size_t kVectorsPerCount = 1 << 13;
// Element vectors given to one lane_totals call, as the kernels give several.
constexpr size_t kSideBySide = 2;

template <typename T>
T element_value(korvanta_test::BlockGenerator& gen) {
  switch (gen.below(8)) {
    case 0: return gen.subnormal<T>();
    case 1: return gen.large<T>();
    case 2: return gen.tiny<T>();
    case 3: return gen.chance(0.5) ? gen.nonfinite<T>() : gen.exact_small<T>();
    case 4: return gen.ordinary<T>();
    default: return gen.raw<T>();  // every mantissa, every exponent
  }
}

template <typename T, uint64_t compute_iters>
void check_count(korvanta_test::BlockGenerator& gen) {
  const hn::ScalableTag<T> d;
  using V = hn::Vec<decltype(d)>;
  const size_t W = hn::Lanes(d);
  auto values = hwy::AllocateAligned<T>(kSideBySide * W);
  auto constants = hwy::AllocateAligned<T>(lane_count * W);
  auto totals = hwy::AllocateAligned<T>(kSideBySide * W);
  ASSERT_TRUE(values && constants && totals);
  int mismatches = 0;
  for (size_t n = 0; n < kVectorsPerCount; n += kSideBySide) {
    // Each vector lane has its own constants, as each lane is its own block.
    for (size_t i = 0; i < lane_count * W; ++i) {
      constants[i] = gen.chance(0.8) ? gen.bounded_constant<T>() : element_value<T>(gen);
    }
    for (size_t i = 0; i < kSideBySide * W; ++i) values[i] = element_value<T>(gen);
    V c[lane_count];
    for (size_t k = 0; k < lane_count; ++k) c[k] = hn::Load(d, constants.get() + k * W);
    V v[kSideBySide];
    V total[kSideBySide];
    for (size_t e = 0; e < kSideBySide; ++e) v[e] = hn::Load(d, values.get() + e * W);
    lane_totals<compute_iters, kSideBySide>(d, c, v, total);
    for (size_t e = 0; e < kSideBySide; ++e) hn::Store(total[e], d, totals.get() + e * W);

    for (size_t e = 0; e < kSideBySide; ++e) {
      for (size_t b = 0; b < W; ++b) {
        T lane_constants[lane_count];
        for (size_t k = 0; k < lane_count; ++k) lane_constants[k] = constants[k * W + b];
        const T value = values[e * W + b];
        const T expected = korvanta_test::reference_element(value, lane_constants, compute_iters);
        const T actual = totals[e * W + b];
        if (!korvanta_test::same_result(expected, actual) && ++mismatches <= 4) {
          ADD_FAILURE() << "compute_iters " << compute_iters << ", element " << korvanta_test::describe(value)
                        << ": expected " << korvanta_test::describe(expected) << ", got "
                        << korvanta_test::describe(actual);
        }
      }
    }
  }
  EXPECT_EQ(0, mismatches) << "compute_iters " << compute_iters;
}

// Lanes of at most one round (0 iterations included), of one or two (short
// chains on some targets, long on others) and of two or three (long
// chains), with and without surplus lanes.
template <typename T, uint64_t... counts>
void check_counts(std::integer_sequence<uint64_t, counts...>) {
  korvanta_test::BlockGenerator gen(0x6c616e6573ULL ^ sizeof(T));
  (check_count<T, counts>(gen), ...);
}
using Counts = std::integer_sequence<uint64_t, 0, 1, 2, 3, 4, 6, 7, 8, 12, 16, 20>;

void FloatLaneTotalsMatchReference() { check_counts<float>(Counts{}); }
void DoubleLaneTotalsMatchReference() { check_counts<double>(Counts{}); }

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta {
HWY_BEFORE_TEST(LaneTotalsTest);
HWY_EXPORT_AND_TEST_P(LaneTotalsTest, FloatLaneTotalsMatchReference);
HWY_EXPORT_AND_TEST_P(LaneTotalsTest, DoubleLaneTotalsMatchReference);
}  // namespace korvanta
#endif
