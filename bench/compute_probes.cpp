// The arithmetic probes: independent chains of one kind of operation, or of
// two kinds side by side, and the shuffle probes (shuffle_probes-inl.h); each
// compiled once per SIMD target.
#include <cstdint>
#include <limits>

#include "bench/limit_probes.h"
#include "bench/team_timing.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/compute_probes.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "bench/probe_vectors-inl.h"
#include "bench/shuffle_probes-inl.h"

#ifndef KORVANTA_COMPUTE_PROBES_ONCE
#define KORVANTA_COMPUTE_PROBES_ONCE
namespace korvanta_bench {

// Operands from memory the compiler cannot see through, so that it neither
// folds the chains nor turns x * 1 + y into x + y. The multiply chains grow
// slowly and the additions stay integral: no operand ever becomes subnormal,
// which would slow some processors down.
volatile float float_factor = 1.0000001f, float_addend = 1.0f, float_one = 1.0f;
volatile double double_factor = 1.0000000001, double_addend = 1.0, double_one = 1.0;
volatile uint32_t integer_factor = 0x9E3779B9u, integer_addend = 0x7F4A7C15u, integer_one = 1;

}  // namespace korvanta_bench
#endif  // KORVANTA_COMPUTE_PROBES_ONCE

HWY_BEFORE_NAMESPACE();
namespace korvanta_bench {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Independent chains per probe: enough to cover latency x pipes of each
// kind of unit (two adders and two multiply-add units of latency 2 to 5 need
// 4 to 10 chains per kind), and few enough that the chains and their two
// operands stay in registers. With 16 vector registers, where two kinds
// share 14 chains, the kind with the longer latency gets more. Measured on
// an AVX-512 processor running its AVX2 code: 12 chains of one kind beat 14
// (integer additions 116 against 102 G per second on one thread), 8 + 6
// beat 7 + 7 and 6 + 6 (mixes 96 against 94 and 83).
// Shuffles side by side with additions: one shuffle chain per five
// addition chains, per two, or as many of each (ShuffleMix).
#if HWY_ARCH_X86 && HWY_TARGET > HWY_AVX3
constexpr int one_kind_chains = 12;  // 16 vector registers
constexpr int mix_multiply_chains = 8, mix_add_chains = 6;
constexpr int both_fma_chains = 8, both_add_chains = 6;
constexpr int few_shuffle_add_chains = 10, few_shuffle_chains = 2;
constexpr int half_shuffle_add_chains = 8, half_shuffle_chains = 4;
constexpr int even_shuffle_add_chains = 6, even_shuffle_chains = 6;
#else
constexpr int one_kind_chains = 24;  // 32 vector registers
constexpr int mix_multiply_chains = 12, mix_add_chains = 12;
constexpr int both_fma_chains = 12, both_add_chains = 12;
constexpr int few_shuffle_add_chains = 20, few_shuffle_chains = 4;
constexpr int half_shuffle_add_chains = 16, half_shuffle_chains = 8;
constexpr int even_shuffle_add_chains = 12, even_shuffle_chains = 12;
#endif
static_assert(few_shuffle_add_chains == 5 * few_shuffle_chains && half_shuffle_add_chains == 2 * half_shuffle_chains &&
                  even_shuffle_add_chains == even_shuffle_chains,
              "the proportions that shuffles_per_addition reports");

enum class Op { add, multiply, add_on_fma, fma };

// Integer chains run on the compiler's own vector type: held in Highway's
// vectors (64-bit lanes underneath), GCC 12 keeps them on the stack and
// stores every one of them in every round.
template <typename T>
struct ChainVector {
  using type = hn::Vec<hn::ScalableTag<T>>;
  static type broadcast(T value) { return hn::Set(hn::ScalableTag<T>(), value); }
  static T lane_sum(type v) { return vector_lane_sum(hn::ScalableTag<T>(), v); }
};
template <>
struct ChainVector<uint32_t> {
  static constexpr size_t bytes = hn::MaxLanes(hn::ScalableTag<uint32_t>()) * sizeof(uint32_t);
  using type [[gnu::vector_size(bytes)]] = uint32_t;
  static type broadcast(uint32_t value) { return type{} + value; }
  static uint32_t lane_sum(type v) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes / sizeof(uint32_t); ++i) sum += v[i];
    return sum;
  }
};

template <Op op, class V>
HWY_INLINE V chain_step(V x, V factor, V addend, V one) {
  if constexpr (op == Op::add) return x + addend;
  if constexpr (op == Op::multiply) return x * factor;
  if constexpr (op == Op::add_on_fma) return hn::MulAdd(x, one, addend);
  if constexpr (op == Op::fma) return hn::MulAdd(x, factor, addend);
}

// One thread's share: `first_chains` chains of `first` and `second_chains`
// of `second`, issued alternately. Returns the sum of every chain, so that
// none can be dropped.
template <Op first, int first_chains, Op second, int second_chains, typename T>
HWY_NOINLINE T run_chains(T factor_value, T addend_value, T one_value, uint64_t rounds) {
  using Chain = ChainVector<T>;
  using V = typename Chain::type;
  const V factor = Chain::broadcast(factor_value), addend = Chain::broadcast(addend_value);
  const V one = Chain::broadcast(one_value);
  constexpr int most = first_chains > second_chains ? first_chains : second_chains;
  V x[first_chains];
  V y[second_chains > 0 ? second_chains : 1];
#pragma GCC unroll 24
  for (int i = 0; i < first_chains; ++i) x[i] = Chain::broadcast(static_cast<T>(i + 1));
#pragma GCC unroll 24
  for (int i = 0; i < second_chains; ++i) y[i] = Chain::broadcast(static_cast<T>(i + 2));
  for (uint64_t r = 0; r < rounds; ++r) {
#pragma GCC unroll 24
    for (int i = 0; i < most; ++i) {
      if (i < first_chains) x[i] = chain_step<first>(x[i], factor, addend, one);
      if (i < second_chains) y[i] = chain_step<second>(y[i], factor, addend, one);
    }
  }
  V total = x[0];
#pragma GCC unroll 24
  for (int i = 1; i < first_chains; ++i) total = total + x[i];
#pragma GCC unroll 24
  for (int i = 0; i < second_chains; ++i) total = total + y[i];
  return Chain::lane_sum(total);
}

template <Op op>
constexpr double operations_per_step() {
  return op == Op::fma ? 2.0 : 1.0;
}

template <Op first, int first_chains, Op second = Op::add, int second_chains = 0, typename T>
ComputeProbeResult chain_rate(T factor, T addend, T one, uint64_t rounds, int threads) {
  T sink = 0;
  const korvanta_bench::TeamTimes times = korvanta_bench::timed_on_team(
      threads, [] {},
      [&]() HWY_ATTR {
        const T total = run_chains<first, first_chains, second, second_chains>(factor, addend, one, rounds);
#pragma omp atomic
        sink += total;
      });
  volatile T keep = sink;
  (void)keep;
  const double operations_per_round =
      first_chains * operations_per_step<first>() + second_chains * operations_per_step<second>();
  const double lanes = static_cast<double>(hn::Lanes(hn::ScalableTag<T>()));
  return team_rates(times, static_cast<double>(rounds) * operations_per_round * lanes, threads);
}

template <typename T>
ComputeProbeResult typed_probe_rate(ComputeProbe probe, T factor, T addend, T one, uint64_t rounds, int threads) {
  constexpr int n = one_kind_chains;
  switch (probe) {
    case ComputeProbe::add: return chain_rate<Op::add, n>(factor, addend, one, rounds, threads);
    case ComputeProbe::multiply: return chain_rate<Op::multiply, n>(factor, addend, one, rounds, threads);
    case ComputeProbe::mix:
      return chain_rate<Op::multiply, mix_multiply_chains, Op::add, mix_add_chains>(factor, addend, one, rounds,
                                                                                    threads);
    default: break;
  }
  if constexpr (hwy::IsFloat<T>()) {
    switch (probe) {
      case ComputeProbe::shuffle: return shuffle_rate<0, one_kind_chains>(addend, one, rounds, threads);
      case ComputeProbe::add_shuffle_few:
        return shuffle_rate<few_shuffle_add_chains, few_shuffle_chains>(addend, one, rounds, threads);
      case ComputeProbe::add_shuffle_half:
        return shuffle_rate<half_shuffle_add_chains, half_shuffle_chains>(addend, one, rounds, threads);
      case ComputeProbe::add_shuffle_even:
        return shuffle_rate<even_shuffle_add_chains, even_shuffle_chains>(addend, one, rounds, threads);
      default: break;
    }
  }
  // Without multiply-add units (HWY_NATIVE_FMA 0) MulAdd is two operations:
  // no such figure, and the kernels keep their additions on the adders.
  if constexpr (hwy::IsFloat<T>() && HWY_NATIVE_FMA) {
    switch (probe) {
      case ComputeProbe::add_on_fma:
        return chain_rate<Op::add_on_fma, n>(factor, addend, one, rounds, threads);
      case ComputeProbe::add_both:
        return chain_rate<Op::add_on_fma, both_fma_chains, Op::add, both_add_chains>(factor, addend, one, rounds,
                                                                                    threads);
      case ComputeProbe::fma: return chain_rate<Op::fma, n>(factor, addend, one, rounds, threads);
      default: break;
    }
  }
  const double none = std::numeric_limits<double>::quiet_NaN();
  return {none, none, 0.0};  // no such probe here
}

ComputeProbeResult compute_probe_rate(ComputeProbe probe, ElementType type, uint64_t rounds, int threads) {
  switch (type) {
    case ElementType::float32:
      return typed_probe_rate<float>(probe, float_factor, float_addend, float_one, rounds, threads);
    case ElementType::float64:
      return typed_probe_rate<double>(probe, double_factor, double_addend, double_one, rounds, threads);
    case ElementType::int32:
      return typed_probe_rate<uint32_t>(probe, integer_factor, integer_addend, integer_one, rounds,
                                        threads);
  }
  const double none = std::numeric_limits<double>::quiet_NaN();
  return {none, none, 0.0};
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta_bench
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta_bench {
HWY_EXPORT(compute_probe_rate);
}  // namespace korvanta_bench

ComputeProbeResult compute_probe_rate(ComputeProbe probe, ElementType type, uint64_t rounds, int threads) {
  return HWY_DYNAMIC_DISPATCH(korvanta_bench::compute_probe_rate)(probe, type, rounds, threads);
}
#endif  // HWY_ONCE
