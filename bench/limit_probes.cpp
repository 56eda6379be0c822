#include "bench/limit_probes.h"

#include <omp.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/limit_probes.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#ifndef KORVANTA_LIMIT_PROBES_ONCE
#define KORVANTA_LIMIT_PROBES_ONCE
namespace korvanta_bench {

// The CPU time of the calling thread: it stops while another process has
// the thread's CPU, unlike the wall clock.
inline double thread_cpu_seconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// How long `body` took on a team of threads started together.
struct TeamTimes {
  double wall_seconds;             // from the start to the last thread's end
  double inverse_cpu_seconds_sum;  // sum over the threads of 1 / own CPU time
  double longest_cpu_seconds;
};

// Runs `setup` on every thread of a team of `threads`, untimed, then `body`,
// timed by the wall clock and by each thread's own CPU time.
template <class Setup, class Body>
TeamTimes timed_on_team(int threads, const Setup& setup, const Body& body) {
  std::chrono::steady_clock::time_point start, stop;
  std::vector<double> cpu_seconds(static_cast<size_t>(threads), 0.0);
#pragma omp parallel num_threads(threads)
  {
    setup();
#pragma omp barrier
#pragma omp master
    start = std::chrono::steady_clock::now();
#pragma omp barrier
    const double cpu_start = thread_cpu_seconds();
    body();
    cpu_seconds[static_cast<size_t>(omp_get_thread_num())] = thread_cpu_seconds() - cpu_start;
#pragma omp barrier
#pragma omp master
    stop = std::chrono::steady_clock::now();
  }
  TeamTimes times{std::chrono::duration<double>(stop - start).count(), 0.0, 0.0};
  for (const double seconds : cpu_seconds) {
    times.inverse_cpu_seconds_sum += 1.0 / seconds;
    times.longest_cpu_seconds = std::max(times.longest_cpu_seconds, seconds);
  }
  return times;
}

// Operands from memory the compiler cannot see through, so that it neither
// folds the chains nor turns x * 1 + y into x + y. The multiply chains grow
// slowly and the additions stay integral: no operand ever becomes subnormal,
// which would slow some processors down.
volatile float float_factor = 1.0000001f, float_addend = 1.0f, float_one = 1.0f;
volatile double double_factor = 1.0000000001, double_addend = 1.0, double_one = 1.0;
volatile uint32_t integer_factor = 0x9E3779B9u, integer_addend = 0x7F4A7C15u, integer_one = 1;

}  // namespace korvanta_bench
#endif  // KORVANTA_LIMIT_PROBES_ONCE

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
#if HWY_ARCH_X86 && HWY_TARGET > HWY_AVX3
constexpr int one_kind_chains = 12;  // 16 vector registers
constexpr int mix_multiply_chains = 8, mix_add_chains = 6;
constexpr int both_fma_chains = 8, both_add_chains = 6;
#else
constexpr int one_kind_chains = 24;  // 32 vector registers
constexpr int mix_multiply_chains = 12, mix_add_chains = 12;
constexpr int both_fma_chains = 12, both_add_chains = 12;
#endif

enum class Op { add, multiply, add_on_fma, fma };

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
ProbeResult chain_rate(T factor, T addend, T one, uint64_t rounds, int threads) {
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
  const double per_thread = static_cast<double>(rounds) * operations_per_round * lanes;
  return {per_thread * times.inverse_cpu_seconds_sum, times.longest_cpu_seconds};
}

template <typename T>
ProbeResult typed_probe_rate(ComputeProbe probe, T factor, T addend, T one, uint64_t rounds, int threads) {
  constexpr int n = one_kind_chains;
  switch (probe) {
    case ComputeProbe::add: return chain_rate<Op::add, n>(factor, addend, one, rounds, threads);
    case ComputeProbe::multiply: return chain_rate<Op::multiply, n>(factor, addend, one, rounds, threads);
    case ComputeProbe::mix:
      return chain_rate<Op::multiply, mix_multiply_chains, Op::add, mix_add_chains>(factor, addend, one, rounds,
                                                                                    threads);
    default: break;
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
  return {std::numeric_limits<double>::quiet_NaN(), 0.0};  // no such probe here
}

ProbeResult compute_probe_rate(ComputeProbe probe, ElementType type, uint64_t rounds, int threads) {
  switch (type) {
    case ElementType::float32:
      return typed_probe_rate<float>(probe, float_factor, float_addend, float_one, rounds, threads);
    case ElementType::float64:
      return typed_probe_rate<double>(probe, double_factor, double_addend, double_one, rounds, threads);
    case ElementType::int32:
      return typed_probe_rate<uint32_t>(probe, integer_factor, integer_addend, integer_one, rounds,
                                        threads);
  }
  return {std::numeric_limits<double>::quiet_NaN(), 0.0};
}

// Sum of `bytes` bytes from `words` (a multiple of read_granule_bytes, 64-byte
// aligned), eight vectors per step: integer additions keep up with any load
// rate, so the loads alone set the pace.
HWY_INLINE uint32_t read_sum(const uint32_t* words, uint64_t bytes) {
  const hn::ScalableTag<uint32_t> d;
  using V = hn::Vec<decltype(d)>;
  const size_t lanes = hn::Lanes(d);
  const uint64_t count = bytes / sizeof(uint32_t);
  V s0 = hn::Zero(d), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
  for (uint64_t i = 0; i < count; i += 8 * lanes) {
    const uint32_t* p = words + i;
    s0 = hn::Add(s0, hn::Load(d, p));
    s1 = hn::Add(s1, hn::Load(d, p + lanes));
    s2 = hn::Add(s2, hn::Load(d, p + 2 * lanes));
    s3 = hn::Add(s3, hn::Load(d, p + 3 * lanes));
    s4 = hn::Add(s4, hn::Load(d, p + 4 * lanes));
    s5 = hn::Add(s5, hn::Load(d, p + 5 * lanes));
    s6 = hn::Add(s6, hn::Load(d, p + 6 * lanes));
    s7 = hn::Add(s7, hn::Load(d, p + 7 * lanes));
  }
  const V total = hn::Add(hn::Add(hn::Add(s0, s1), hn::Add(s2, s3)), hn::Add(hn::Add(s4, s5), hn::Add(s6, s7)));
  return vector_lane_sum(d, total);
}

ProbeResult private_read_rate(uint64_t bytes_per_thread, uint64_t passes, int threads) {
  const uint64_t bytes = std::max(read_granule_bytes, bytes_per_thread / read_granule_bytes * read_granule_bytes);
  std::vector<uint32_t*> buffers(static_cast<size_t>(threads), nullptr);
  uint32_t sink = 0;
  const korvanta_bench::TeamTimes times = korvanta_bench::timed_on_team(
      threads,
      [&]() HWY_ATTR {
        // Each thread's own buffer, touched first by that thread, so that it
        // lies in the thread's memory node, and read once into its caches.
        const int thread = omp_get_thread_num();
        auto* buffer = static_cast<uint32_t*>(std::aligned_alloc(64, bytes));
        if (buffer == nullptr) return;
        std::memset(buffer, 1, bytes);
        const uint32_t total = read_sum(buffer, bytes);
        buffers[static_cast<size_t>(thread)] = buffer;
#pragma omp atomic
        sink += total;
      },
      [&]() HWY_ATTR {
        const uint32_t* buffer = buffers[static_cast<size_t>(omp_get_thread_num())];
        if (buffer == nullptr) return;
        uint32_t total = 0;
        for (uint64_t pass = 0; pass < passes; ++pass) {
          total += read_sum(buffer, bytes);
          asm volatile("" ::: "memory");  // every pass reads again
        }
#pragma omp atomic
        sink += total;
      });
  volatile uint32_t keep = sink;
  (void)keep;
  bool allocated = true;
  for (uint32_t* buffer : buffers) {
    allocated = allocated && buffer != nullptr;
    std::free(buffer);
  }
  if (!allocated) return {std::numeric_limits<double>::quiet_NaN(), times.longest_cpu_seconds};
  return {static_cast<double>(passes) * bytes * times.inverse_cpu_seconds_sum, times.longest_cpu_seconds};
}

ProbeResult array_read_rate(const double* array, uint64_t bytes, int threads) {
  const auto* words = reinterpret_cast<const uint32_t*>(array);
  uint32_t sink = 0;
  const korvanta_bench::TeamTimes times = korvanta_bench::timed_on_team(
      threads, [] {},
      [&]() HWY_ATTR {
        const uint64_t granules = bytes / read_granule_bytes;
        const auto thread = static_cast<uint64_t>(omp_get_thread_num());
        const uint64_t first = granules * thread / threads, last = granules * (thread + 1) / threads;
        const uint32_t total = read_sum(words + first * read_granule_bytes / sizeof(uint32_t),
                                        (last - first) * read_granule_bytes);
#pragma omp atomic
        sink += total;
      });
  volatile uint32_t keep = sink;
  (void)keep;
  return {static_cast<double>(bytes / read_granule_bytes * read_granule_bytes) / times.wall_seconds,
          times.wall_seconds};
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta_bench
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta_bench {
HWY_EXPORT(compute_probe_rate);
HWY_EXPORT(private_read_rate);
HWY_EXPORT(array_read_rate);
}  // namespace korvanta_bench

ProbeResult compute_probe_rate(ComputeProbe probe, ElementType type, uint64_t rounds, int threads) {
  return HWY_DYNAMIC_DISPATCH(korvanta_bench::compute_probe_rate)(probe, type, rounds, threads);
}

ProbeResult private_read_rate(uint64_t bytes_per_thread, uint64_t passes, int threads) {
  return HWY_DYNAMIC_DISPATCH(korvanta_bench::private_read_rate)(bytes_per_thread, passes, threads);
}

ProbeResult array_read_rate(const double* array, uint64_t bytes, int threads) {
  return HWY_DYNAMIC_DISPATCH(korvanta_bench::array_read_rate)(array, bytes, threads);
}
#endif  // HWY_ONCE
