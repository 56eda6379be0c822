// The kernels' tuning, one row per knob and one column per SIMD target,
// compiled once per target like the kernels that read it; korvanta-bench prints
// the chosen target's column. Each row: its rule, what it is tied to, the
// processor. Measurements: docs/tuning.md, section <knob>.
//
// The words of the table:
//   element      one value of a block, put through compute_iters iterations.
//   lane         one of the algorithm's eight running values t0 .. t7 of an
//                element: iteration j updates lane j mod 8 as t * t + ck, and
//                the lane sum adds the eight left to right.
//   vector lane  one of a SIMD vector's W slots: floats and doubles hold block
//                b's element in vector lane b, integers W elements of a block.
//   round        one iteration of each lane; rounds per lane are lane 0's
//                iterations, compute_iters / 8 rounded up (lane_iterations).
//   chain        the dependent operations of a lane of one element vector.
//                Short: a lane of few rounds, formed right where it joins the
//                running lane sum; long: lanes worked on their own, several
//                side by side, and added once done.
//   tile         W rows of W elements, one row from each of W blocks side by
//                side, loaded and transposed in registers (floats, doubles).
//   group        the W consecutive blocks that a stream of tiles works on;
//                a group of lanes: those whose long chains run at once.
//   step         of the block kernel: one tile; of the rounds loop: the rounds
//                of one trip, unrolled.
// Thresholds say their unit: rounds per lane (names in _rounds), an element's
// iterations (names in _iterations), or vector operations per tile.

#if defined(KORVANTA_KERNEL_TUNING_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KORVANTA_KERNEL_TUNING_INL_H_
#undef KORVANTA_KERNEL_TUNING_INL_H_
#else
#define KORVANTA_KERNEL_TUNING_INL_H_
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hwy/highway.h"
#include "src/compiler_order.h"
#include "src/kernel_arithmetic.h"

HWY_BEFORE_NAMESPACE();
namespace korvanta {
namespace HWY_NAMESPACE {

// The columns of the table.
enum class TargetFamily { kAvx512, kAvx2, kSse4, kNeon, kPortable };

constexpr TargetFamily target_family() {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
  return TargetFamily::kAvx512;
#elif HWY_ARCH_X86 && HWY_TARGET == HWY_AVX2
  return TargetFamily::kAvx2;
#elif HWY_ARCH_X86 && HWY_TARGET <= HWY_SSSE3
  return TargetFamily::kSse4;
#elif HWY_ARCH_ARM_A64 && HWY_TARGET == HWY_NEON
  return TargetFamily::kNeon;
#else
  return TargetFamily::kPortable;  // the portable 128-bit and scalar targets
#endif
}

// One knob's values, one per column.
template <typename Value>
struct PerTarget {
  Value avx512, avx2, sse4, neon, portable;

  constexpr Value here() const {
    switch (target_family()) {
      case TargetFamily::kAvx512: return avx512;
      case TargetFamily::kAvx2: return avx2;
      case TargetFamily::kSse4: return sse4;
      case TargetFamily::kNeon: return neon;
      default: return portable;
    }
  }
};

// Where a prefetch puts its line (__builtin_prefetch's locality; on x86
// prefetchnta, prefetcht2, prefetcht1, prefetcht0).
enum class PrefetchLocality { non_temporal = 0, into_l3 = 1, into_l2 = 2, into_every_level = 3 };

// The constant that __builtin_prefetch takes for `locality`.
constexpr int builtin_locality(PrefetchLocality locality) { return static_cast<int>(locality); }

struct KernelTuning {
  // Most additions per element moved onto the multiply-add units as x * 1 + y (exact as x + y); see
  // fused_additions. Zen 5: fewer no better; first-generation Zen: its AVX2 multiply-add shares the adders.
  // SSE4, portable: none; NEON not measured.
  static constexpr PerTarget<size_t> most_fused_additions{.avx512 = 7, .avx2 = 1, .sse4 = 0, .neon = 0, .portable = 0};

  // At 0 iterations, an element's first four additions as one multiply-add v * 4 + v (three make exactly 4v:
  // both round 5v), five operations for eight. Faster in cache, slower over memory (Zen 5 class): the walks
  // choose at run time (kernel_choices); this is their default. AVX2, NEON: not measured.
  static constexpr PerTarget<bool> merge_first_additions{
      .avx512 = true, .avx2 = false, .sse4 = false, .neon = false, .portable = false};

  // In rounds per lane: floating-point lanes of up to this many are formed where they join the running sum
  // (short chains: eight serial lane sums overlap; integers: 1), longer ones as long chains (two overlap).
  // Zen 5; others not measured.
  static constexpr PerTarget<uint64_t> short_chain_up_to_rounds{
      .avx512 = 2, .avx2 = 1, .sse4 = 1, .neon = 1, .portable = 1};

  // In iterations: doubles of up to this many form their short chains' lanes on the multiply-add units
  // (v * v * 1 + ck), keeping more of the serial lane sum on the adders; only in short chains, and at most
  // most_fused_additions lanes. Zen 5 (floats gained nothing).
  static constexpr PerTarget<uint64_t> double_fused_formations_up_to_iterations{
      .avx512 = 4, .avx2 = 0, .sse4 = 0, .neon = 0, .portable = 0};

  // Element vectors side by side in short chains: eight, so that eight serial lane sums overlap (at most half
  // a tile). Zen 5.
  static constexpr PerTarget<size_t> short_chain_elements{.avx512 = 8, .avx2 = 8, .sse4 = 8, .neon = 8, .portable = 8};

  // Element vectors side by side in floating-point long chains, tied to the vector registers: two fill the 32
  // of AVX-512 and NEON (Zen 5); with 16 they spill, and one ran faster (first-generation Zen).
  static constexpr PerTarget<size_t> long_chain_elements_fp{
      .avx512 = 2, .avx2 = 1, .sse4 = 1, .neon = 2, .portable = 1};
  // Integer long chains: two everywhere (Zen 5: one no better, four slower); few iterations: see
  // int_wide_up_to_iterations; Clang's rounds loops: WrittenOrderTuning.
  static constexpr PerTarget<size_t> long_chain_elements_int{
      .avx512 = 2, .avx2 = 2, .sse4 = 2, .neon = 2, .portable = 2};

  // In rounds per lane (0: never): from this many, floating-point long chains run three element vectors side
  // by side, a tile's last rows in pairs: 24 chains and the 8 constants fill 32 vector registers and keep the
  // four pipes busier. Zen 5.
  static constexpr PerTarget<uint64_t> three_fp_elements_from_rounds{
      .avx512 = 13, .avx2 = 0, .sse4 = 0, .neon = 0, .portable = 0};

  // Lanes whose long chains run at the same time, each lane one chain per element: floats and doubles all
  // eight; integers two below int_all_lanes_from_rounds (GCC; Clang runs all eight). Zen 5.
  static constexpr PerTarget<size_t> long_chain_lanes_fp{.avx512 = 8, .avx2 = 8, .sse4 = 8, .neon = 8, .portable = 8};
  static constexpr PerTarget<size_t> long_chain_lanes_int{.avx512 = 2, .avx2 = 2, .sse4 = 2, .neon = 2, .portable = 2};

  // In rounds per lane: from this many, integer long chains run all eight lanes at once (the out-of-order
  // window overlaps the next lanes' loop only while the loop is short). Zen 5, also running AVX2 and SSE4 code
  // (AVX2 keeps the rounds loop: two lanes leave four chains); NEON not measured.
  static constexpr PerTarget<uint64_t> int_all_lanes_from_rounds{
      .avx512 = 64, .avx2 = 4, .sse4 = 6, .neon = 32, .portable = 32};

  // In iterations: integer counts of up to this many run four element vectors side by side, their regrouped
  // lanes one at a time: spills and all, faster on Zen 5. Up to 8 the short chains take four anyway; others
  // not measured.
  static constexpr PerTarget<uint64_t> int_wide_up_to_iterations{
      .avx512 = 28, .avx2 = 8, .sse4 = 8, .neon = 8, .portable = 8};

  // In rounds per lane: integer lanes of up to this many have their sums regrouped (regrouped_integer_sums);
  // longer ones run as the floating-point lanes do. Zen 5: it pays up to 128 iterations, not from 160.
  static constexpr PerTarget<uint64_t> regroup_int_up_to_rounds{
      .avx512 = 16, .avx2 = 16, .sse4 = 16, .neon = 16, .portable = 16};

  // Rounds of a long chain per step of its loop: fully unrolled code outgrows the decoded-instruction cache.
  // Four measured best (Zen 5). Clang's rounds loops: WrittenOrderTuning.
  static constexpr PerTarget<uint64_t> rounds_per_step{.avx512 = 4, .avx2 = 4, .sse4 = 4, .neon = 4, .portable = 4};

  // Whether the loop of rounds stays a loop where the compiler would unroll it completely (up to four steps).
  // First-generation Zen: AVX2 ran faster as a loop, SSE4 slower. Clang's rounds loops: WrittenOrderTuning.
  static constexpr PerTarget<bool> keep_rounds_loop{
      .avx512 = false, .avx2 = true, .sse4 = false, .neon = false, .portable = false};

  // In vector operations per tile (W times an element's): single-round tiles of up to this many stay in
  // registers instead of the ring. Up to 80 first-generation Zen's out-of-order window overlaps the next
  // tile's loads; Zen 5 keeps the ring (0).
  static constexpr PerTarget<size_t> tile_ops_in_registers{
      .avx512 = 0, .avx2 = 80, .sse4 = 80, .neon = 80, .portable = 80};

  // Tiles loaded and transposed ahead of the one in use, through the ring: two beat one and three at low
  // counts; Zen 5, three.
  static constexpr PerTarget<size_t> tiles_ahead{.avx512 = 3, .avx2 = 2, .sse4 = 2, .neon = 2, .portable = 2};

  // In bytes: how far ahead of the tile each of the W rows is prefetched (into the next group near a group's
  // end), since W rows are more streams than the hardware prefetchers follow. Zen 5. KernelChoice's default.
  static constexpr PerTarget<size_t> row_prefetch_bytes{
      .avx512 = 1024, .avx2 = 1024, .sse4 = 1024, .neon = 1024, .portable = 1024};

  // Where those row prefetches put their lines. Zen 5: non-temporal ran floats faster while the shared host's
  // memory was slow, the same otherwise.
  static constexpr PerTarget<PrefetchLocality> row_prefetch_locality{.avx512 = PrefetchLocality::non_temporal,
                                                                     .avx2 = PrefetchLocality::into_every_level,
                                                                     .sse4 = PrefetchLocality::into_every_level,
                                                                     .neon = PrefetchLocality::into_every_level,
                                                                     .portable = PrefetchLocality::into_every_level};

  // In rounds per lane (0: never): floats of this many or more also fetch the next group of blocks into L2.
  // Zen 5: faster without it once the row prefetches ran on into the next group (AVX2 code: the same).
  static constexpr PerTarget<uint64_t> next_group_prefetch_rounds{
      .avx512 = 0, .avx2 = 2, .sse4 = 2, .neon = 2, .portable = 2};

  // In iterations (0: never): doubles of up to this many fetch the next group into L2 as well, and try no
  // other row prefetches: their 8 rows 32 KiB apart read memory at 0.8 of a plain read without it.
  // Zen 5, 4 GB: 0.90-0.95 at 1-8 on 2 threads; 15 threads no slower.
  static constexpr PerTarget<uint64_t> double_next_group_up_to_iterations{
      .avx512 = 16, .avx2 = 0, .sse4 = 0, .neon = 0, .portable = 0};

  // In iterations, and in bytes (either 0: none): floats of up to this many also have a kernel whose row
  // prefetches run far_row_prefetch_bytes ahead, chosen at run time. Zen 5 class, 4 GB: 4 KiB ran floats at
  // 0-6 iterations 1.04-1.10 times as fast on 15 threads, slower on 2 and from 12 iterations.
  static constexpr PerTarget<uint64_t> float_far_prefetch_up_to_iterations{
      .avx512 = 8, .avx2 = 0, .sse4 = 0, .neon = 0, .portable = 0};
  static constexpr PerTarget<size_t> far_row_prefetch_bytes{
      .avx512 = 4096, .avx2 = 0, .sse4 = 0, .neon = 0, .portable = 0};
};

// In place of KernelTuning's rows of the same name where the compiler keeps the written order (Clang) and the
// rounds run as a loop of several steps: it runs chains that overrun 16 vector registers one after another,
// also in steps unrolled whole (SSE4), and on AVX2 spills them. korvanta-bench prints them written_order_<row>.
struct WrittenOrderTuning {
  // AVX2 and SSE4 (Zen 3): steps of two rounds, kept a loop (keep_rounds_loop below); AVX-512, NEON and
  // portable as GCC's.
  static constexpr PerTarget<uint64_t> rounds_per_step{.avx512 = 4, .avx2 = 2, .sse4 = 2, .neon = 4, .portable = 4};
  // AVX2 and SSE4 (Zen 3): one integer element, eight chains.
  static constexpr PerTarget<size_t> long_chain_elements_int{
      .avx512 = 2, .avx2 = 1, .sse4 = 1, .neon = 2, .portable = 2};
  static constexpr PerTarget<bool> keep_rounds_loop{
      .avx512 = false, .avx2 = true, .sse4 = true, .neon = false, .portable = false};
};

// Every knob, in the order korvanta-bench prints them and writes them in its JSON: X(table, name, prefix of the
// printed name).
#define KORVANTA_TUNING_KNOBS(X)                                        \
  X(KernelTuning, most_fused_additions, )                               \
  X(KernelTuning, merge_first_additions, )                              \
  X(KernelTuning, short_chain_up_to_rounds, )                           \
  X(KernelTuning, double_fused_formations_up_to_iterations, )           \
  X(KernelTuning, short_chain_elements, )                               \
  X(KernelTuning, long_chain_elements_fp, )                             \
  X(KernelTuning, long_chain_elements_int, )                            \
  X(KernelTuning, three_fp_elements_from_rounds, )                      \
  X(KernelTuning, long_chain_lanes_fp, )                                \
  X(KernelTuning, long_chain_lanes_int, )                               \
  X(KernelTuning, int_all_lanes_from_rounds, )                          \
  X(KernelTuning, int_wide_up_to_iterations, )                          \
  X(KernelTuning, regroup_int_up_to_rounds, )                           \
  X(KernelTuning, rounds_per_step, )                                    \
  X(WrittenOrderTuning, rounds_per_step, written_order_)                \
  X(WrittenOrderTuning, long_chain_elements_int, written_order_)        \
  X(WrittenOrderTuning, keep_rounds_loop, written_order_)               \
  X(KernelTuning, keep_rounds_loop, )                                   \
  X(KernelTuning, tile_ops_in_registers, )                              \
  X(KernelTuning, tiles_ahead, )                                        \
  X(KernelTuning, row_prefetch_bytes, )                                 \
  X(KernelTuning, row_prefetch_locality, )                              \
  X(KernelTuning, next_group_prefetch_rounds, )                         \
  X(KernelTuning, double_next_group_up_to_iterations, )                 \
  X(KernelTuning, float_far_prefetch_up_to_iterations, )                \
  X(KernelTuning, far_row_prefetch_bytes, )

inline constexpr size_t cache_line_bytes = 64;

// What a walk may leave to a choice at run time between compiled kernels (see
// sweep_walk); each default is the table's.
inline constexpr bool table_merges_first_additions = KernelTuning::merge_first_additions.here();
struct KernelChoice {
  // At 0 iterations, floats and doubles merge their first additions (see
  // merge_first_additions).
  bool merge_first_additions = table_merges_first_additions;
  // How far ahead the row prefetches run (0: none).
  uint64_t row_prefetch_bytes = KernelTuning::row_prefetch_bytes.here();
};

// Calls visit(name, value) for every knob of the tables, with this target's
// value.
template <class Visitor>
void visit_tuning(const Visitor& visit) {
#define KORVANTA_VISIT_KNOB(table, knob, prefix) visit(#prefix #knob, static_cast<uint64_t>(table::knob.here()));
  KORVANTA_TUNING_KNOBS(KORVANTA_VISIT_KNOB)
#undef KORVANTA_VISIT_KNOB
}
#undef KORVANTA_TUNING_KNOBS

// ---------------------------------------------------------------------------
// Rules that follow from the table for one element type and count.

// Additions of one element moved onto the multiply-add units as x * 1 + y
// (additions outnumber multiplications, on separate pipes): in short chains
// the lane sum's (see fused_formations), in long chains the first, v * v + ck,
// which keeps the serial lane sum on the faster adders (docs/tuning.md).
template <typename T, uint64_t compute_iters>
constexpr size_t fused_additions() {
  if (!hwy::IsFloat<T>()) return 0;
  const uint64_t moved = (additions_per_element(compute_iters) - multiplications_per_element(compute_iters)) / 2;
  const uint64_t most = KernelTuning::most_fused_additions.here();
  return moved < most ? moved : most;
}

// Whether an element's lanes run as short chains (see
// short_chain_up_to_rounds); integer lanes of several rounds are regrouped
// or run long.
template <typename T, uint64_t compute_iters>
constexpr bool short_chains() {
  const uint64_t most_rounds = hwy::IsFloat<T>() ? KernelTuning::short_chain_up_to_rounds.here() : 1;
  return lane_iterations(compute_iters, 0) <= most_rounds;
}

// Lanes of a short chain formed on the multiply-add units (see
// double_fused_formations_up_to_iterations): every lane with a round, or
// none; never more than the additions moved there.
template <typename T, uint64_t compute_iters>
constexpr size_t fused_formations() {
  if (!std::is_same_v<T, double> || !short_chains<T, compute_iters>()) return 0;
  if (compute_iters > KernelTuning::double_fused_formations_up_to_iterations.here()) return 0;
  const size_t with_round = lanes_with_iterations(compute_iters, 1);
  const size_t moved = fused_additions<T, compute_iters>();
  return with_round < moved ? with_round : moved;
}

// Whether an integer count runs wide (see int_wide_up_to_iterations).
template <typename T, uint64_t compute_iters>
constexpr bool wide_integers() {
  return !hwy::IsFloat<T>() && compute_iters <= KernelTuning::int_wide_up_to_iterations.here();
}

// Element vectors side by side in floating-point long chains (see
// three_fp_elements_from_rounds).
template <uint64_t compute_iters>
constexpr size_t fp_long_chain_elements() {
  const uint64_t from_rounds = KernelTuning::three_fp_elements_from_rounds.here();
  return from_rounds > 0 && lane_iterations(compute_iters, 0) >= from_rounds
             ? 3
             : KernelTuning::long_chain_elements_fp.here();
}

// Whether the rounds loop of `rounds` rounds (see rounds_after_first) runs
// several steps under a compiler that keeps the written order (see
// WrittenOrderTuning); up to one step they are written out.
constexpr bool written_order_rounds_loop(uint64_t rounds) {
  return compiler_keeps_written_order && rounds > KernelTuning::rounds_per_step.here();
}

// Rounds per step of the loop of `rounds` rounds.
constexpr uint64_t rounds_per_step(uint64_t rounds) {
  return written_order_rounds_loop(rounds) ? WrittenOrderTuning::rounds_per_step.here()
                                           : KernelTuning::rounds_per_step.here();
}

// Whether the loop of `rounds` rounds stays a loop where the compiler would
// unroll it completely.
constexpr bool keep_rounds_loop(uint64_t rounds) {
  return written_order_rounds_loop(rounds) ? WrittenOrderTuning::keep_rounds_loop.here()
                                           : KernelTuning::keep_rounds_loop.here();
}

// Element vectors side by side in integer long chains.
template <uint64_t compute_iters>
constexpr size_t int_long_chain_elements() {
  return written_order_rounds_loop(rounds_after_first(compute_iters))
             ? WrittenOrderTuning::long_chain_elements_int.here()
             : KernelTuning::long_chain_elements_int.here();
}

// Element vectors that lane_totals processes side by side, of the
// `available` that the caller takes at most.
template <typename T, uint64_t compute_iters>
constexpr size_t elements_side_by_side(size_t available) {
  const size_t wanted = wide_integers<T, compute_iters>()      ? available
                        : short_chains<T, compute_iters>() ? KernelTuning::short_chain_elements.here()
                        : hwy::IsFloat<T>()                    ? fp_long_chain_elements<compute_iters>()
                                                               : int_long_chain_elements<compute_iters>();
  return wanted < available ? wanted : available;
}

// Element vectors side by side in a kernel's element groups: the float and
// double kernels take at most half a tile of W rows, the integer kernel four.
template <typename T, uint64_t compute_iters, size_t W>
constexpr size_t kernel_elements_side_by_side() {
  return elements_side_by_side<T, compute_iters>(!hwy::IsFloat<T>() ? 4 : W / 2 > 0 ? W / 2 : 1);
}

// Whether a kernel of that choice merges an element's first four additions
// (see merge_first_additions): floats and doubles at 0 iterations only.
template <typename T, uint64_t compute_iters>
constexpr bool first_additions_merged(bool merge_first) {
  return compute_iters == 0 && hwy::IsFloat<T>() && merge_first;
}

// Whether an integer count's sums are regrouped (see regroup_int_up_to_rounds).
template <uint64_t compute_iters>
constexpr bool integer_sums_regrouped() {
  return lane_iterations(compute_iters, 0) <= KernelTuning::regroup_int_up_to_rounds.here();
}

// Lanes whose long chains run at the same time.
template <typename T, uint64_t compute_iters>
constexpr size_t lanes_in_flight() {
  if (hwy::IsFloat<T>()) return KernelTuning::long_chain_lanes_fp.here();
  if (wide_integers<T, compute_iters>()) return 1;
  // Groups of lanes written one after another run one after another unless
  // the compiler interleaves them, as GCC does.
  if (compiler_keeps_written_order) return lane_count;
  return lane_iterations(compute_iters, 0) >= KernelTuning::int_all_lanes_from_rounds.here()
             ? lane_count
             : KernelTuning::long_chain_lanes_int.here();
}

// Whether a tile of W element vectors stays in registers (see
// tile_ops_in_registers).
template <typename T, uint64_t compute_iters, size_t W>
constexpr bool tiles_in_registers() {
  if (lane_iterations(compute_iters, 0) > 1) return false;
  return W * (additions_per_element(compute_iters) + multiplications_per_element(compute_iters)) <=
         KernelTuning::tile_ops_in_registers.here();
}

// Whether the kernel also fetches the next group of blocks while it works on
// the current one.
template <typename T, uint64_t compute_iters>
constexpr bool prefetch_next_group() {
  constexpr uint64_t from_rounds = KernelTuning::next_group_prefetch_rounds.here();
  constexpr uint64_t doubles_up_to = KernelTuning::double_next_group_up_to_iterations.here();
  if (std::is_same_v<T, double>) return doubles_up_to > 0 && compute_iters <= doubles_up_to;
  return std::is_same_v<T, float> && from_rounds > 0 && lane_iterations(compute_iters, 0) >= from_rounds;
}

// The kernels a walk chooses between at run time (see sweep_walk), the
// table's first. Zen 5 class, 4 GB: at 0 iterations the merge wins in cache
// and loses over memory (floats 0.80 of a plain read on 2 threads against
// 0.97 without it); doubles that fetch the next group read memory faster
// without the row prefetches on 15 threads (1.00-1.05 times), slower at 0
// iterations on 2 (0.92 times); for far row prefetches see
// float_far_prefetch_up_to_iterations.
template <typename T, uint64_t compute_iters>
constexpr bool merge_chosen_at_run_time() {
  return compute_iters == 0 && hwy::IsFloat<T>() && KernelTuning::merge_first_additions.here();
}
// The row prefetch distance to choose besides the table's (0: none); the
// table's own where there is no other.
template <typename T, uint64_t compute_iters>
constexpr uint64_t other_row_prefetch_bytes() {
  if (std::is_same_v<T, double> && prefetch_next_group<T, compute_iters>()) return 0;
  if (std::is_same_v<T, float> && KernelTuning::far_row_prefetch_bytes.here() > 0 &&
      compute_iters <= KernelTuning::float_far_prefetch_up_to_iterations.here()) {
    return KernelTuning::far_row_prefetch_bytes.here();
  }
  return KernelTuning::row_prefetch_bytes.here();  // no other
}
template <typename T, uint64_t compute_iters>
constexpr size_t row_prefetch_choice_count() {
  return other_row_prefetch_bytes<T, compute_iters>() != KernelTuning::row_prefetch_bytes.here() ? 2 : 1;
}
template <typename T, uint64_t compute_iters>
constexpr size_t kernel_choice_count() {
  return (merge_chosen_at_run_time<T, compute_iters>() ? 2 : 1) * row_prefetch_choice_count<T, compute_iters>();
}
template <typename T, uint64_t compute_iters>
constexpr std::array<KernelChoice, kernel_choice_count<T, compute_iters>()> kernel_choices() {
  std::array<KernelChoice, kernel_choice_count<T, compute_iters>()> choices{};
  const uint64_t distances[2] = {KernelTuning::row_prefetch_bytes.here(), other_row_prefetch_bytes<T, compute_iters>()};
  const bool merges[2] = {table_merges_first_additions, !table_merges_first_additions};
  size_t n = 0;
  for (size_t m = 0; m < (merge_chosen_at_run_time<T, compute_iters>() ? 2 : 1); ++m) {
    for (size_t d = 0; d < row_prefetch_choice_count<T, compute_iters>(); ++d) choices[n++] = {merges[m], distances[d]};
  }
  return choices;
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_KERNEL_TUNING_INL_H_
