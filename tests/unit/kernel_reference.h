// The block kernel written the plain way, as the oracle of the kernel tests,
// and the random blocks that the kernels are checked on.
//
// The reference follows the algorithm literally: iteration j of an element
// updates lane j mod 8 (so the low lanes take the surplus iterations), each
// product is completed before its constant is added, the lanes are added left
// to right and every element's lane total goes into the block result in
// element order. Ints compute on uint32_t so that they wrap.
#pragma once

#ifdef __FAST_MATH__
#error "the kernel tests compare IEEE results bit for bit; build them without -ffast-math"
#endif

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace korvanta_test {

inline constexpr uint64_t kBlockLength = 4096;
inline constexpr uint64_t kLanes = 8;

// Arithmetic type of the reference: uint32_t for int, the type itself otherwise.
template <typename T>
using RefArith = std::conditional_t<std::is_integral_v<T>, uint32_t, T>;

// The lane total of one element v with the lane constants c.
template <typename A>
A reference_element(A v, const A* c, uint64_t compute_iters) {
  A t[kLanes];
  for (uint64_t k = 0; k < kLanes; ++k) t[k] = v;
  for (uint64_t j = 0; j < compute_iters; ++j) {
    const uint64_t k = j % kLanes;
    const A product = t[k] * t[k];
    t[k] = product + c[k];
  }
  A e = t[0];
  for (uint64_t k = 1; k < kLanes; ++k) e = e + t[k];
  return e;
}

template <typename T>
T reference_block(const T* block, uint64_t compute_iters) {
  using A = RefArith<T>;
  A c[kLanes];
  for (uint64_t k = 0; k < kLanes; ++k) c[k] = static_cast<A>(block[k]);
  A result = 0;
  for (uint64_t i = 0; i < kBlockLength; ++i) {
    result = result + reference_element(static_cast<A>(block[i]), c, compute_iters);
  }
  return static_cast<T>(result);
}

// Sum of the reference block results of a view, block by block in ascending
// order, as a walk on a team of one thread adds them (ints wrap).
template <typename T>
T reference_walk_total(const T* view, uint64_t element_count, uint64_t compute_iters) {
  RefArith<T> total = 0;
  for (uint64_t offset = 0; offset < element_count; offset += kBlockLength) {
    total = total + static_cast<RefArith<T>>(reference_block(view + offset, compute_iters));
  }
  return static_cast<T>(total);
}

// ---------------------------------------------------------------------------
// Comparing results: floating-point results agree when their bits agree or
// when both are NaN (whatever the payload); ints agree when equal.

template <typename T>
auto bits_of(T value) {
  using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
  Bits bits;
  std::memcpy(&bits, &value, sizeof(T));
  return bits;
}

template <typename T>
bool same_result(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(a) && std::isnan(b)) return true;
  }
  return bits_of(a) == bits_of(b);
}

template <typename T>
std::string describe(T value) {
  std::ostringstream out;
  out.precision(std::numeric_limits<T>::max_digits10);
  out << value << " (bits 0x" << std::hex << bits_of(value) << ")";
  return out.str();
}

// ---------------------------------------------------------------------------
// Random blocks. The kinds are chosen so that most blocks give finite,
// meaningful results even after 64 iterations per lane, while the special
// values still come up: a single NaN or infinity makes the whole block result
// NaN or infinite, so those live in blocks of their own.

enum class BlockKind {
  kBounded,      // constants in [-1.25, -0.75], elements in [-1, 1] of widely spread
                 // magnitudes, a few ±0, subnormals and small exact values
  kExactSmall,   // only small exactly representable values: 0, -0, ±1, ±0.5, ...
  kTiny,         // subnormals, ±0 and the smallest normals, constants included
  kOverflowing,  // bounded, with some elements so large that their squares overflow
  kSpecial,      // bounded, with a few infinities and NaNs, also among the constants
  kRawBits,      // random bit patterns
};
inline constexpr int kBlockKinds = 6;

// The kinds used where results must stay finite (walk and warm-up totals).
inline constexpr BlockKind kFiniteKinds[] = {BlockKind::kBounded, BlockKind::kExactSmall,
                                             BlockKind::kTiny};

// Integer blocks: the kind index selects one of these instead.
enum class IntBlockKind {
  kFullRange,   // any 32-bit value
  kSmall,       // values in [-4, 4]
  kExtremes,    // INT_MIN, INT_MAX, ±2^16, 46341 (whose square overflows) among random values
};
inline constexpr int kIntBlockKinds = 3;

class BlockGenerator {
 public:
  explicit BlockGenerator(uint64_t seed) : rng_(seed) {}

  // A value drawn uniformly from [0, 1) with 53 random bits.
  double unit() { return static_cast<double>(rng_() >> 11) * 0x1p-53; }
  uint64_t below(uint64_t n) { return rng_() % n; }
  bool chance(double p) { return unit() < p; }
  uint64_t bits() { return rng_(); }

  // ±m × 2^-e with m in [1, 2) and e in [1, 30]: magnitudes from 2^-30 up to
  // (not quite) 1, so that sums of them round in ways that depend on their order.
  template <typename T>
  T ordinary() {
    const double magnitude = std::ldexp(1.0 + unit(), -1 - static_cast<int>(below(30)));
    return static_cast<T>(chance(0.5) ? -magnitude : magnitude);
  }

  template <typename T>
  T bounded_constant() {
    return static_cast<T>(-0.75 - 0.5 * unit());
  }

  template <typename T>
  T subnormal() {
    // k × the smallest subnormal with k below 2^20: exact in both types.
    const T value = std::numeric_limits<T>::denorm_min() * static_cast<T>(1 + below(1u << 20));
    return chance(0.5) ? -value : value;
  }

  template <typename T>
  T exact_small() {
    static constexpr double kValues[] = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 0.25, -0.25, 0.75, -0.75};
    return static_cast<T>(kValues[below(std::size(kValues))]);
  }

  // Values that do not poison a block of the bounded kind.
  template <typename T>
  T harmless_special() {
    switch (below(5)) {
      case 0: return subnormal<T>();
      case 1: return chance(0.5) ? std::numeric_limits<T>::min() : -std::numeric_limits<T>::min();
      case 2: return chance(0.5) ? T(0) : -T(0);
      default: return exact_small<T>();
    }
  }

  template <typename T>
  T tiny() {
    switch (below(4)) {
      case 0: return chance(0.5) ? T(0) : -T(0);
      case 1: return std::numeric_limits<T>::min() * static_cast<T>(chance(0.5) ? 1 : -1);
      default: return subnormal<T>();
    }
  }

  template <typename T>
  T large() {
    const int max_exponent = std::numeric_limits<T>::max_exponent;
    switch (below(4)) {
      case 0: return chance(0.5) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::lowest();
      default: {
        // 2^(max/4) .. 2^max: overflows after one to three squarings.
        const int exponent = max_exponent / 4 + static_cast<int>(below(3 * max_exponent / 4));
        const T magnitude = static_cast<T>(std::ldexp(1.0 + unit(), exponent - 1));
        return chance(0.5) ? -magnitude : magnitude;
      }
    }
  }

  template <typename T>
  T nonfinite() {
    switch (below(3)) {
      case 0: return std::numeric_limits<T>::infinity();
      case 1: return -std::numeric_limits<T>::infinity();
      default: return std::numeric_limits<T>::quiet_NaN();
    }
  }

  template <typename T>
  T raw() {
    T value;
    const uint64_t b = bits();
    std::memcpy(&value, &b, sizeof(T));
    return value;
  }

  template <typename T>
  void fill(T* block, BlockKind kind) {
    for (uint64_t i = 0; i < kBlockLength; ++i) {
      const bool head = i < kLanes;
      T v;
      switch (kind) {
        case BlockKind::kBounded:
          v = head ? bounded_constant<T>() : chance(0.05) ? harmless_special<T>() : ordinary<T>();
          break;
        case BlockKind::kExactSmall:
          // Constants at most 0 keep every orbit of [-1, 1] bounded.
          v = exact_small<T>();
          if (head && v > 0) v = -v;
          break;
        case BlockKind::kTiny:
          v = tiny<T>();
          break;
        case BlockKind::kOverflowing:
          v = head ? bounded_constant<T>() : chance(0.03) ? large<T>() : ordinary<T>();
          break;
        case BlockKind::kSpecial:
          v = chance(0.01) ? nonfinite<T>() : head ? bounded_constant<T>() : ordinary<T>();
          break;
        case BlockKind::kRawBits:
        default:
          v = raw<T>();
          break;
      }
      block[i] = v;
    }
  }

  void fill(int* block, IntBlockKind kind) {
    static constexpr int kExtremes[] = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                        0, 1, -1, 1 << 16, -(1 << 16), 1 << 15, 46341};
    for (uint64_t i = 0; i < kBlockLength; ++i) {
      switch (kind) {
        case IntBlockKind::kFullRange: block[i] = raw<int>(); break;
        case IntBlockKind::kSmall: block[i] = static_cast<int>(below(9)) - 4; break;
        case IntBlockKind::kExtremes:
        default:
          block[i] = chance(0.5) ? kExtremes[below(std::size(kExtremes))] : raw<int>();
          break;
      }
    }
  }

 private:
  std::mt19937_64 rng_;
};

// Block number `index` of the kernel tests: the same contents on every call,
// the kinds taken in turn.
template <typename T>
void fill_test_block(T* block, uint64_t index) {
  BlockGenerator generator(0x6b6f7276616e7461ULL ^ (index * 0x9e3779b97f4a7c15ULL) ^ sizeof(T));
  if constexpr (std::is_integral_v<T>) {
    generator.fill(block, static_cast<IntBlockKind>(index % kIntBlockKinds));
  } else {
    generator.fill(block, static_cast<BlockKind>(index % kBlockKinds));
  }
}

// Fills a whole view with blocks whose results stay finite, from `seed`.
template <typename T>
void fill_finite_view(T* view, uint64_t element_count, uint64_t seed) {
  BlockGenerator generator(seed);
  uint64_t block_number = 0;
  for (uint64_t offset = 0; offset < element_count; offset += kBlockLength, ++block_number) {
    if constexpr (std::is_integral_v<T>) {
      generator.fill(view + offset, static_cast<IntBlockKind>(block_number % kIntBlockKinds));
    } else {
      generator.fill(view + offset, kFiniteKinds[block_number % std::size(kFiniteKinds)]);
    }
  }
}

// Reference results of the test blocks, kept across targets: every target is
// checked against the same values, computed once.
template <typename T>
T cached_reference(uint64_t compute_iters, uint64_t index, const T* block) {
  static std::map<std::pair<uint64_t, uint64_t>, T> cache;
  const auto key = std::make_pair(compute_iters, index);
  const auto found = cache.find(key);
  if (found != cache.end()) return found->second;
  const T result = reference_block(block, compute_iters);
  cache.emplace(key, result);
  return result;
}

}  // namespace korvanta_test
