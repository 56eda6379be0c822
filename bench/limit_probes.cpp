#include "bench/limit_probes.h"

#include <omp.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "src/static_share.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/limit_probes.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "src/kernel_tuning-inl.h"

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

// A probe's rates from its team times: `operations` per thread.
ComputeProbeResult team_rates(const korvanta_bench::TeamTimes& times, double operations, int threads) {
  return {operations * threads / times.wall_seconds, operations * times.inverse_cpu_seconds_sum,
          times.longest_cpu_seconds};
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

// ---------------------------------------------------------------------------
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

template <class D>
constexpr size_t transpose_rounds(D) {
  size_t rounds = 0;
  for (size_t w = hn::MaxLanes(D()); w > 1; w /= 2) ++rounds;
  return rounds;
}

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

KernelWork dispatched_kernel_work() {
  KernelWork work;
  work.transpose_shuffles[type_index(ElementType::float32)] = transpose_rounds(hn::ScalableTag<float>());
  work.transpose_shuffles[type_index(ElementType::float64)] = transpose_rounds(hn::ScalableTag<double>());
  work.merge_first_additions = korvanta::HWY_NAMESPACE::KernelTuning::merge_first_additions.here();
  return work;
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

ProbeResult shared_read_rate(const uint8_t* buffer, uint64_t bytes, uint64_t passes, int threads) {
  const uint64_t granules = bytes / read_granule_bytes;
  uint32_t sink = 0;
  const korvanta_bench::TeamTimes times = korvanta_bench::timed_on_team(
      threads, [] {},
      [&]() HWY_ATTR {
        const Share share = static_share(granules, omp_get_thread_num(), threads);
        if (share.end == share.begin) return;
        const auto* words = reinterpret_cast<const uint32_t*>(buffer + share.begin * read_granule_bytes);
        uint32_t total = 0;
        for (uint64_t pass = 0; pass < passes; ++pass) {
          total += read_sum(words, (share.end - share.begin) * read_granule_bytes);
          asm volatile("" ::: "memory");  // every pass reads again
        }
#pragma omp atomic
        sink += total;
      });
  volatile uint32_t keep = sink;
  (void)keep;
  return {static_cast<double>(passes) * static_cast<double>(granules * read_granule_bytes) / times.wall_seconds,
          times.wall_seconds};
}

// Reads `groups` groups of group_bytes bytes from `start`, each group as
// `streams` streams of `stride` bytes read side by side (fixed_stride, when
// not 0, else stream_bytes), 8 / streams vectors of each at a time (at least
// one). With locality >= 0 (the hint of __builtin_prefetch), every stream
// prefetches `distance` bytes ahead, past its end into the same stream of
// the next group, never past share_end.
template <size_t streams, int locality, uint64_t fixed_stride>
HWY_NOINLINE uint32_t read_streams(const uint8_t* start, const uint8_t* share_end, uint64_t groups,
                                   uint64_t group_bytes, uint64_t stream_bytes, uint64_t distance) {
  const hn::ScalableTag<uint32_t> d;
  using V = hn::Vec<decltype(d)>;
  constexpr size_t vectors = streams >= 8 ? 1 : 8 / streams;
  constexpr size_t vector_bytes = hn::MaxLanes(d) * sizeof(uint32_t);
  constexpr uint64_t step_bytes = vectors * vector_bytes;
  const uint64_t stride = fixed_stride != 0 ? fixed_stride : stream_bytes;
  V sums[8];
  for (V& sum : sums) sum = hn::Zero(d);
  (void)share_end;
  (void)distance;
  for (uint64_t g = 0; g < groups; ++g) {
    const uint8_t* group = start + g * group_bytes;
    const bool next_group_inside = g + 1 < groups || group + group_bytes < share_end;
    (void)next_group_inside;
    for (uint64_t offset = 0; offset < stride; offset += step_bytes) {
      if constexpr (locality >= 0) {
        const uint64_t ahead = offset + distance;
        if (ahead < stride || next_group_inside) {
          const uint8_t* fetch = ahead < stride ? group + ahead : group + group_bytes + (ahead - stride);
#pragma GCC unroll 16
          for (size_t s = 0; s < streams; ++s) {
#pragma GCC unroll 8
            for (uint64_t line = 0; line < step_bytes; line += 64) {
              __builtin_prefetch(fetch + s * stride + line, 0, locality);
            }
          }
        }
      }
      const uint8_t* at = group + offset;
#pragma GCC unroll 16
      for (size_t s = 0; s < streams; ++s) {
#pragma GCC unroll 8
        for (size_t v = 0; v < vectors; ++v) {
          V& sum = sums[(s * vectors + v) % 8];
          sum = hn::Add(sum, hn::Load(d, reinterpret_cast<const uint32_t*>(at + s * stride + v * vector_bytes)));
        }
      }
    }
  }
  const V total = hn::Add(hn::Add(hn::Add(sums[0], sums[1]), hn::Add(sums[2], sums[3])),
                          hn::Add(hn::Add(sums[4], sums[5]), hn::Add(sums[6], sums[7])));
  return vector_lane_sum(d, total);
}

template <size_t streams, uint64_t fixed_stride = 0>
uint32_t read_streams_hinted(PrefetchHint hint, const uint8_t* start, const uint8_t* share_end, uint64_t groups,
                             uint64_t group_bytes, uint64_t stream_bytes, uint64_t distance) {
  const auto read = [&](auto locality) {
    return read_streams<streams, decltype(locality)::value, fixed_stride>(start, share_end, groups, group_bytes,
                                                                          stream_bytes, distance);
  };
  switch (hint) {
    case PrefetchHint::t0: return read(std::integral_constant<int, 3>());
    case PrefetchHint::t1: return read(std::integral_constant<int, 2>());
    case PrefetchHint::t2: return read(std::integral_constant<int, 1>());
    case PrefetchHint::nta: return read(std::integral_constant<int, 0>());
    case PrefetchHint::none: break;
  }
  return read(std::integral_constant<int, -1>());
}

// One thread's share [start, start + bytes) read the way `read` says.
uint32_t read_share(const uint8_t* start, uint64_t bytes, const ArrayRead& read) {
  constexpr uint64_t block_bytes = korvanta::block_length * sizeof(float);
  constexpr size_t tile_rows = hn::MaxLanes(hn::ScalableTag<float>());
  const uint8_t* const end = start + bytes;
  const PrefetchHint hint = read.hint;
  const uint64_t distance = read.distance_bytes;
  switch (read.layout) {
    case ReadLayout::plain: break;
    case ReadLayout::tiles:
      // Rows of a tile are blocks of the float view, W of them side by side.
      return read_streams_hinted<tile_rows, block_bytes>(hint, start, end, bytes / (tile_rows * block_bytes),
                                                         tile_rows * block_bytes, block_bytes, distance);
    case ReadLayout::streams: {
      // Parts of whole blocks; what is left over is read after them.
      const uint64_t part = bytes / block_bytes / static_cast<uint64_t>(read.streams) * block_bytes;
      const uint64_t parts_bytes = part * static_cast<uint64_t>(read.streams);
      uint32_t sum = 0;
      if (part > 0) {
        switch (read.streams) {
          case 2: sum = read_streams_hinted<2>(hint, start, end, 1, parts_bytes, part, distance); break;
          case 4: sum = read_streams_hinted<4>(hint, start, end, 1, parts_bytes, part, distance); break;
          default: sum = read_streams_hinted<8>(hint, start, end, 1, parts_bytes, part, distance); break;
        }
      }
      if (parts_bytes == bytes) return sum;
      return sum + read_streams_hinted<1>(hint, start + parts_bytes, end, 1, bytes - parts_bytes,
                                          bytes - parts_bytes, distance);
    }
  }
  return read_streams_hinted<1>(hint, start, end, 1, bytes, bytes, distance);
}

ProbeResult array_read_rate(const double* array, uint64_t bytes, int threads, const ArrayRead& read) {
  // The float walk's split: groups of W blocks, W floats per vector (those
  // of the double walk are as large).
  const uint64_t group_bytes =
      hn::MaxLanes(hn::ScalableTag<float>()) * korvanta::block_length * sizeof(float);
  const uint64_t groups = bytes / group_bytes;
  const auto* start = reinterpret_cast<const uint8_t*>(array);
  uint32_t sink = 0;
  const korvanta_bench::TeamTimes times = korvanta_bench::timed_on_team(
      threads, [] {},
      [&]() HWY_ATTR {
        const Share share = static_share(groups, omp_get_thread_num(), threads);
        if (share.end == share.begin) return;
        const uint32_t total =
            read_share(start + share.begin * group_bytes, (share.end - share.begin) * group_bytes, read);
#pragma omp atomic
        sink += total;
      });
  volatile uint32_t keep = sink;
  (void)keep;
  return {static_cast<double>(groups * group_bytes) / times.wall_seconds, times.wall_seconds};
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta_bench
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace korvanta_bench {
HWY_EXPORT(compute_probe_rate);
HWY_EXPORT(private_read_rate);
HWY_EXPORT(array_read_rate);
HWY_EXPORT(shared_read_rate);
HWY_EXPORT(dispatched_kernel_work);
}  // namespace korvanta_bench

ComputeProbeResult compute_probe_rate(ComputeProbe probe, ElementType type, uint64_t rounds, int threads) {
  return HWY_DYNAMIC_DISPATCH(korvanta_bench::compute_probe_rate)(probe, type, rounds, threads);
}

KernelWork dispatched_kernel_work() { return HWY_DYNAMIC_DISPATCH(korvanta_bench::dispatched_kernel_work)(); }

ProbeResult private_read_rate(uint64_t bytes_per_thread, uint64_t passes, int threads) {
  return HWY_DYNAMIC_DISPATCH(korvanta_bench::private_read_rate)(bytes_per_thread, passes, threads);
}

ProbeResult shared_read_rate(const uint8_t* buffer, uint64_t bytes, uint64_t passes, int threads) {
  return HWY_DYNAMIC_DISPATCH(korvanta_bench::shared_read_rate)(buffer, bytes, passes, threads);
}

ProbeResult array_read_rate(const double* array, uint64_t bytes, int threads, const ArrayRead& read) {
  return HWY_DYNAMIC_DISPATCH(korvanta_bench::array_read_rate)(array, bytes, threads, read);
}
#endif  // HWY_ONCE
