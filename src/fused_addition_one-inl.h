// The 1 of the additions moved onto the multiply-add units, x * 1 + y (see
// fused_additions), compiled once per SIMD target. Clang folds a multiply-add
// by a constant 1 back into an addition (exact, so allowed), which undoes
// the move: Clang 14 left no multiply-add in the kernels but the v * 4 + v
// at 0 iterations. A copy of the 1 that Clang cannot see through keeps them
// as written; GCC needs none.

#if defined(KORVANTA_FUSED_ADDITION_ONE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KORVANTA_FUSED_ADDITION_ONE_INL_H_
#undef KORVANTA_FUSED_ADDITION_ONE_INL_H_
#else
#define KORVANTA_FUSED_ADDITION_ONE_INL_H_
#endif

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

namespace hn = hwy::HWY_NAMESPACE;

// A vector of ones for x * 1 + y. The empty assembly statement claims to
// change the register, so Clang cannot know the value; it emits no
// instruction and, being free of side effects, is hoisted out of loops.
// Only floating point on targets with a multiply-add instruction needs it
// (integer additions are never moved).
template <class D>
HWY_INLINE hn::Vec<D> fused_addition_one(D d) {
  using T = hn::TFromD<D>;
  hn::Vec<D> one = hn::Set(d, T{1});
  if constexpr (hwy::IsFloat<T>()) {
#if defined(__clang__) && HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
    asm("" : "+x"(one.raw));
#elif defined(__clang__) && HWY_ARCH_ARM_A64 && HWY_TARGET == HWY_NEON
    asm("" : "+w"(one.raw));
#endif
  }
  return one;
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_FUSED_ADDITION_ONE_INL_H_
