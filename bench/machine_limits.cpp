#include "bench/machine_limits.h"

#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/machine_limits.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "hwy/targets.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta_bench {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Sum of the lanes in T (unsigned integers wrap; the vector reduction of some
// compilers would add them as int).
template <class D, class V = hn::Vec<D>>
HWY_INLINE hn::TFromD<D> lane_sum(D d, V v) {
  HWY_ALIGN hn::TFromD<D> lanes[hn::MaxLanes(D())];
  hn::Store(v, d, lanes);
  hn::TFromD<D> sum = 0;
  for (const auto lane : lanes) sum += lane;
  return sum;
}

// Chains of each kind, enough to cover the latency of both kinds of unit,
// and few enough that the chains and the two operands stay in registers:
// eight with 32 vector registers, six with 16 (with eight of each, AVX2 code
// spills and the loop measures stores and loads instead of arithmetic). The
// chains are named one by one: held in an array, GCC keeps the integer ones
// in memory for the same reason.
#if HWY_TARGET <= HWY_AVX3
constexpr int chains = 8;
#else
constexpr int chains = 6;
#endif

// One thread's share: chains of multiplies and chains of adds, issued side
// by side as separate instructions.
template <class D, class V = hn::Vec<D>>
HWY_NOINLINE V multiply_add_chains(D d, V f, V a, uint64_t rounds) {
  using T = hn::TFromD<D>;
  V p0 = hn::Set(d, T(1)), p1 = hn::Set(d, T(2)), p2 = hn::Set(d, T(3)), p3 = hn::Set(d, T(4));
  V p4 = hn::Set(d, T(5)), p5 = hn::Set(d, T(6)), p6 = hn::Set(d, T(7)), p7 = hn::Set(d, T(8));
  V s0 = hn::Set(d, T(0)), s1 = hn::Set(d, T(1)), s2 = hn::Set(d, T(2)), s3 = hn::Set(d, T(3));
  V s4 = hn::Set(d, T(4)), s5 = hn::Set(d, T(5)), s6 = hn::Set(d, T(6)), s7 = hn::Set(d, T(7));
#pragma GCC unroll 4
  for (uint64_t r = 0; r < rounds; ++r) {
    p0 = hn::Mul(p0, f), s0 = hn::Add(s0, a), p1 = hn::Mul(p1, f), s1 = hn::Add(s1, a);
    p2 = hn::Mul(p2, f), s2 = hn::Add(s2, a), p3 = hn::Mul(p3, f), s3 = hn::Add(s3, a);
    p4 = hn::Mul(p4, f), s4 = hn::Add(s4, a), p5 = hn::Mul(p5, f), s5 = hn::Add(s5, a);
    if constexpr (chains == 8) {
      p6 = hn::Mul(p6, f), s6 = hn::Add(s6, a), p7 = hn::Mul(p7, f), s7 = hn::Add(s7, a);
    }
  }
  const V products = hn::Add(hn::Add(hn::Add(p0, p1), hn::Add(p2, p3)),
                             hn::Add(hn::Add(p4, p5), hn::Add(p6, p7)));
  const V sums = hn::Add(hn::Add(hn::Add(s0, s1), hn::Add(s2, s3)),
                         hn::Add(hn::Add(s4, s5), hn::Add(s6, s7)));
  return hn::Add(products, sums);
}

// Multiplies plus adds per second on `threads` threads.
template <typename T>
double multiply_add_rate(T factor, T addend, uint64_t rounds, int threads) {
  const hn::ScalableTag<T> d;
  T sink = 0;
  const auto start = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(threads) reduction(+ : sink)
  sink += lane_sum(d, multiply_add_chains(d, hn::Set(d, factor), hn::Set(d, addend), rounds));
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  volatile T keep = sink;
  (void)keep;
  return threads * static_cast<double>(rounds) * 2 * chains * hn::Lanes(d) / elapsed.count();
}

// The factors come from memory the compiler cannot see through, so that it
// neither folds the chains nor turns the multiplies into shifts.
volatile float float_factor = 1.0000001f, float_addend = 1.0f;
volatile double double_factor = 1.0000000001, double_addend = 1.0;
volatile uint32_t integer_factor = 0x9E3779B9u, integer_addend = 0x7F4A7C15u;

double float_rate(uint64_t rounds, int threads) {
  return multiply_add_rate<float>(float_factor, float_addend, rounds, threads);
}
double double_rate(uint64_t rounds, int threads) {
  return multiply_add_rate<double>(double_factor, double_addend, rounds, threads);
}
double integer_rate(uint64_t rounds, int threads) {
  return multiply_add_rate<uint32_t>(integer_factor, integer_addend, rounds, threads);
}

// Reads the whole array once, split over the threads as the walks split it.
// Returns bytes per second.
double read_bandwidth(const double* array, uint64_t element_count, int threads) {
  const hn::ScalableTag<uint32_t> d;
  using V = hn::Vec<decltype(d)>;
  const size_t lanes = hn::Lanes(d);
  const uint32_t* words = reinterpret_cast<const uint32_t*>(array);
  const int64_t chunks = static_cast<int64_t>(element_count * 2 / (8 * lanes));
  uint32_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
#pragma omp parallel num_threads(threads) reduction(+ : sink)
  {
    V s[8];
    for (V& v : s) v = hn::Zero(d);
#pragma omp for schedule(static)
    for (int64_t c = 0; c < chunks; ++c) {
      const uint32_t* p = words + static_cast<uint64_t>(c) * 8 * lanes;
      for (int k = 0; k < 8; ++k) s[k] = hn::Add(s[k], hn::LoadU(d, p + k * lanes));
    }
    for (int k = 1; k < 8; ++k) s[0] = hn::Add(s[0], s[k]);
    sink += lane_sum(d, s[0]);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  volatile uint32_t keep = sink;
  (void)keep;
  return static_cast<double>(element_count * sizeof(double)) / elapsed.count();
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta_bench
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta_bench {
HWY_EXPORT(float_rate);
HWY_EXPORT(double_rate);
HWY_EXPORT(integer_rate);
HWY_EXPORT(read_bandwidth);
}  // namespace korvanta_bench

MachineLimits measure_machine_limits(const double* array, uint64_t element_count, int threads,
                                     int tries) {
  using namespace korvanta_bench;
  constexpr uint64_t rounds = 20'000'000;
  MachineLimits best{};
  for (int t = 0; t < tries; ++t) {
    best.float_ops_per_s = std::max(best.float_ops_per_s, HWY_DYNAMIC_DISPATCH(float_rate)(rounds, threads));
    best.double_ops_per_s = std::max(best.double_ops_per_s, HWY_DYNAMIC_DISPATCH(double_rate)(rounds, threads));
    best.integer_ops_per_s =
        std::max(best.integer_ops_per_s, HWY_DYNAMIC_DISPATCH(integer_rate)(rounds, threads));
  }
  for (int t = 0; t < 4 * tries; ++t) {
    best.read_bytes_per_s = std::max(best.read_bytes_per_s,
                                     HWY_DYNAMIC_DISPATCH(read_bandwidth)(array, element_count, threads));
  }
  return best;
}

const char* best_target_name() {
  const int64_t compiled_and_supported = hwy::SupportedTargets() & HWY_TARGETS;
  return hwy::TargetName(compiled_and_supported & -compiled_and_supported);  // lowest bit: best
}
#endif  // HWY_ONCE
