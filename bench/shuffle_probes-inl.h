// The shuffle probes: chains of the two-input shuffles of the transposes,
// alone or side by side with additions; compiled once per SIMD target with
// the compute probes that include it.

#if defined(KORVANTA_SHUFFLE_PROBES_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KORVANTA_SHUFFLE_PROBES_INL_H_
#undef KORVANTA_SHUFFLE_PROBES_INL_H_
#else
#define KORVANTA_SHUFFLE_PROBES_INL_H_
#endif

#include <cstddef>
#include <cstdint>
#include <limits>

#include "bench/limit_probes.h"
#include "bench/probe_vectors-inl.h"
#include "bench/team_timing.h"
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta_bench {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Shuffles of the kind the transposes use (src/transpose-inl.h). A tile of W
// vectors (W lanes) is transposed in log2(W) rounds, each one two-input
// shuffle per vector; the probe runs each round's kind of shuffle equally
// often, as the transposes do:
// - AVX-512: unpacklo/hi_ps (floats only), unpacklo/hi_pd, and two rounds
//   of shuffle_f32x4 that move 128-bit blocks;
// - 256 bits (AVX2): interleaves within the 128-bit blocks (of T, then of
//   64-bit pairs for floats), and one insert of a 128-bit half from memory
//   (the half loads that build each row, vinsertf128);
// - 128 bits: the interleaves within the block.

// Keeps a value in a register, unknown to the compiler, without an
// instruction: a chain of shuffles with one constant operand would
// otherwise fold into fewer.
template <class V>
HWY_INLINE void opaque(V& v) {
#if HWY_ARCH_X86 && HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
  asm("" : "+v"(v.raw));
#elif HWY_ARCH_ARM_A64 && HWY_TARGET == HWY_NEON
  asm("" : "+w"(v.raw));
#else
  (void)v;
#endif
}

// One shuffle of round `round` of the transpose: x with `other`, or for the
// insert, x's low half with a 128-bit half read from `half`.
template <class D, class V = hn::Vec<D>, class T = hn::TFromD<D>>
HWY_INLINE V transpose_shuffle(D d, size_t round, V x, V other, const T* half) {
  (void)half;
  [[maybe_unused]] const hn::Repartition<double, D> d64;
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  constexpr int even_blocks = _MM_SHUFFLE(2, 0, 2, 0), odd_blocks = _MM_SHUFFLE(3, 1, 3, 1);
  const __m512 xf = hn::BitCast(hn::Repartition<float, D>(), x).raw;
  const __m512 of = hn::BitCast(hn::Repartition<float, D>(), other).raw;
  const size_t first_block_round = transpose_rounds(d) - 2;
  if (round == first_block_round) {
    return hn::BitCast(d, hn::Vec512<float>{_mm512_shuffle_f32x4(xf, of, even_blocks)});
  }
  if (round > first_block_round) return hn::BitCast(d, hn::Vec512<float>{_mm512_shuffle_f32x4(xf, of, odd_blocks)});
#elif HWY_ARCH_X86 && HWY_TARGET == HWY_AVX2
  if (round == transpose_rounds(d) - 1) {
    if constexpr (sizeof(T) == 4) return V{_mm256_insertf128_ps(x.raw, _mm_loadu_ps(half), 1)};
    if constexpr (sizeof(T) == 8) return V{_mm256_insertf128_pd(x.raw, _mm_loadu_pd(half), 1)};
  }
#endif
#if HWY_TARGET == HWY_SCALAR
  (void)round;
  (void)other;
  return x;  // one lane: nothing to shuffle, and no probe (transpose_rounds 0)
#else
  if (round == 0) return hn::InterleaveLower(d, x, other);
  return hn::BitCast(d, hn::InterleaveUpper(d64, hn::BitCast(d64, x), hn::BitCast(d64, other)));
#endif
}

// One thread's share: `add_chains` chains of additions (every other one as
// x * 1 + y where there are multiply-add units) and `shuffle_chains` chains
// of shuffles. A round runs every round kind of the transposes once in each
// shuffle chain, and as many steps in each addition chain. Returns the sum
// of every chain.
template <int add_chains, int shuffle_chains, typename T>
HWY_NOINLINE T run_shuffle_chains(T addend_value, T one_value, uint64_t rounds) {
  const hn::ScalableTag<T> d;
  using V = hn::Vec<decltype(d)>;
  constexpr size_t kinds = transpose_rounds(d);
  constexpr int most = add_chains > shuffle_chains ? add_chains : shuffle_chains;
  const V addend = hn::Set(d, addend_value), one = hn::Set(d, one_value), other = hn::Set(d, T(0.5));
  (void)one;
  HWY_ALIGN T halves[hn::MaxLanes(d)];
  for (size_t i = 0; i < hn::MaxLanes(d); ++i) halves[i] = static_cast<T>(i);
  const T* half = halves;
  V a[add_chains > 0 ? add_chains : 1];
  V x[shuffle_chains > 0 ? shuffle_chains : 1];
#pragma GCC unroll 24
  for (int i = 0; i < add_chains; ++i) a[i] = hn::Set(d, static_cast<T>(i + 1));
#pragma GCC unroll 24
  for (int i = 0; i < shuffle_chains; ++i) x[i] = hn::Set(d, static_cast<T>(i + 2));
  for (uint64_t r = 0; r < rounds; ++r) {
#pragma GCC unroll 4
    for (size_t k = 0; k < kinds; ++k) {
#pragma GCC unroll 24
      for (int i = 0; i < most; ++i) {
        if (i < add_chains) {
#if HWY_NATIVE_FMA
          a[i] = i % 2 == 1 ? hn::MulAdd(a[i], one, addend) : hn::Add(a[i], addend);
#else
          a[i] = hn::Add(a[i], addend);
#endif
        }
        if (i < shuffle_chains) {
          // Each insert reads its half from memory, as a tile's rows are
          // read (vinsertf128 with a memory operand), not once per round.
          asm("" : "+r"(half));
          x[i] = transpose_shuffle(d, (static_cast<size_t>(i) + k) % kinds, x[i], other, half);
          opaque(x[i]);
        }
      }
    }
  }
  V total = hn::Zero(d);
#pragma GCC unroll 24
  for (int i = 0; i < add_chains; ++i) total = hn::Add(total, a[i]);
#pragma GCC unroll 24
  for (int i = 0; i < shuffle_chains; ++i) total = hn::Add(total, x[i]);
  return vector_lane_sum(d, total);
}

template <int add_chains, int shuffle_chains, typename T>
ComputeProbeResult shuffle_rate(T addend, T one, uint64_t rounds, int threads) {
  const hn::ScalableTag<T> d;
  if constexpr (transpose_rounds(d) == 0) {
    return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), 0.0};
  } else {
    T sink = 0;
    const korvanta_bench::TeamTimes times = korvanta_bench::timed_on_team(
        threads, [] {},
        [&]() HWY_ATTR {
          const T total = run_shuffle_chains<add_chains, shuffle_chains>(addend, one, rounds);
#pragma omp atomic
          sink += total;
        });
    volatile T keep = sink;
    (void)keep;
    const double steps = static_cast<double>(rounds) * transpose_rounds(d) * (add_chains + shuffle_chains);
    return team_rates(times, steps * static_cast<double>(hn::Lanes(d)), threads);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta_bench
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_SHUFFLE_PROBES_INL_H_
