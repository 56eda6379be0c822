// What the probes share on each SIMD target, compiled once per target like
// the probes that include it: a vector's lane sum and the transposes' rounds.

#if defined(KORVANTA_PROBE_VECTORS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KORVANTA_PROBE_VECTORS_INL_H_
#undef KORVANTA_PROBE_VECTORS_INL_H_
#else
#define KORVANTA_PROBE_VECTORS_INL_H_
#endif

#include <cstddef>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta_bench {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Sum of the lanes in T (unsigned integers wrap; the vector reduction of some
// compilers would add them as int).
template <class D, class V = hn::Vec<D>>
HWY_INLINE hn::TFromD<D> vector_lane_sum(D d, V v) {
  HWY_ALIGN hn::TFromD<D> lanes[hn::MaxLanes(D())];
  hn::Store(v, d, lanes);
  hn::TFromD<D> sum = 0;
  for (const auto lane : lanes) sum += lane;
  return sum;
}

// Rounds of shuffles that transpose a tile of W vectors of D: log2(W).
template <class D>
constexpr size_t transpose_rounds(D) {
  size_t rounds = 0;
  for (size_t w = hn::MaxLanes(D()); w > 1; w /= 2) ++rounds;
  return rounds;
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta_bench
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_PROBE_VECTORS_INL_H_
