// The kernels' tuning, one row per knob and one column per SIMD target,
// compiled once per target like the kernels that read it. Each row says what
// its value is tied to and, where it was measured, on which processor and
// with what result. "A/B" means: the two values built side by side into one
// program and run alternately per cell over a 64 MB array on 2 threads, best
// of several rounds. "Whole runs": korvanta-cpu built both ways and run in
// turn, each row divided by the int rows of its own run (which tell the
// shared host's pace); an A/B gain of a few per cent is kept only if whole
// runs show it too. "Zen 5" is a 2-core AMD EPYC virtual machine of that
// family (AVX-512 at full width), "first-generation Zen" an AVX2-only EPYC.
// korvanta-bench prints the chosen target's column.

#if defined(KORVANTA_KERNEL_TUNING_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef KORVANTA_KERNEL_TUNING_INL_H_
#undef KORVANTA_KERNEL_TUNING_INL_H_
#else
#define KORVANTA_KERNEL_TUNING_INL_H_
#endif

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "hwy/highway.h"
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

// One knob's values, in the order of the columns.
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

struct KernelTuning {
  //                                                           AVX-512  AVX2  SSE4  NEON  portable
  // Most additions of an element moved onto the multiply-add units as
  // x * 1 + y, which rounds exactly like x + y (see fused_additions).
  // First-generation Zen, AVX2: the multiply-add is slower than the add and
  // shares the adders' resources; every further moved addition cost 5 to
  // 30 % (A/B, floats and doubles 0 to 48 iterations). Zen 5, AVX-512: caps
  // of 0 to 3 ran 0.87 to 1.17 times the rate of 7 per cell, with no cell
  // better in every run (A/B, all counts); three for lanes of two or three
  // rounds only, doubles at 9 to 24 iterations 1.00 to 1.27 (A/B) but 0.92
  // to 0.97 in whole runs. SSE4 and the portable targets have no
  // multiply-add; NEON has not been measured.
  static constexpr PerTarget<size_t> most_fused_additions{        7,      1,    0,    0,    0};

  // At 0 iterations, an element's first four additions (((v + v) + v) + v)
  // + v as one multiply-add v * 4 + v: the first three sums are exactly 4v
  // in every precision (3v is off by at most half an ulp of 4v, and a tie
  // falls on 4v; checked over every float), so both round 5v once. Eight
  // operations per element become five. Zen 5, AVX-512, whole runs: merging
  // the first two ran the 0-iteration rows 1.04 times as fast as none (20
  // pairs, rows 1 to 8 at 0.96 to 1.03); four against two, 8 MB: floats
  // 1.05, doubles 1.09 (30 pairs, rows 1 to 8 0.98 to 1.02); 64 MB 1.02
  // and 1.03, within the noise (20 pairs). AVX2 and NEON not measured.
  static constexpr PerTarget<bool> merge_first_additions{      true,  false, false, false, false};

  // Lanes of up to this many rounds are formed one at a time, right where
  // they are added to the running sum, for short_chain_elements elements
  // side by side (short chains); longer ones run side by side as chains of
  // their own (long chains). Short chains overlap eight serial lane sums,
  // long ones two. Zen 5, AVX-512, two rounds against one: doubles at 12 and
  // 16 iterations 1.12 times as fast, floats 1.03 to 1.04 (8 MB, 25 runs of
  // each in turn); whole runs, 12 pairs: doubles 1.09 and 1.06, floats 1.01
  // and 1.03, unchanged rows 0.94 to 0.99. Three ran 17 to 24 iterations
  // 0.98 to 1.02 (8 MB). Other targets not measured.
  static constexpr PerTarget<uint64_t> short_chain_up_to_rounds{ 2,     1,    1,    1,    1};

  // Doubles of up to this many iterations form their short chains' lanes on
  // the multiply-add units (v * v * 1 + ck), and only the rest of the moved
  // additions come from the lane sum, which keeps more of that serial sum on
  // the adders. Zen 5, AVX-512, blocks in L2 (A/B): 2 to 4 iterations 1.10
  // to 1.17 times as fast, 1 and 6 1.01 to 1.06, 8 0.75 and 12 0.93; whole
  // runs, doubles at 1 to 4: 8 MB, 16 pairs, 1.05 to 1.14 (medians; 2 and 4
  // no pair below 1.06), 64 MB, 8 pairs, 1.04 to 1.09; unchanged rows 0.99 to
  // 1.01. Floats gained nothing (0.87 to 1.03 A/B, four or eight elements
  // side by side), nor did moving fewer lane-sum additions alone (doubles
  // at 2 to 4, 0.91 to 1.04). Four of the lanes formed so at 6 and 8
  // iterations too: 1.02 to 1.08 A/B, whole runs within the noise (8 MB, 16
  // pairs, 1.01 and 1.02; 64 MB, 8 pairs, 0.98 and 1.01).
  static constexpr PerTarget<uint64_t> double_fused_formations_up_to_iterations{4, 0, 0, 0, 0};

  // Element vectors worked side by side in short chains: eight, so that
  // eight serial lane sums overlap (at most half a tile). Zen 5: a whole
  // tile of sixteen floats ran 0.73 to 1.05 (A/B); of eight doubles, 0.97
  // to 1.05 at 0 to 16 iterations (8 MB, 25 runs of each in turn); four or
  // two ran floats at 0 iterations 0.82 to 0.85, the other cells 0.94 to
  // 1.07 (A/B, 64 MB, 0 to 16 iterations).
  static constexpr PerTarget<size_t> short_chain_elements{        8,      8,    8,    8,    8};

  // Element vectors worked side by side in long chains, tied to the vector
  // registers (32 with AVX-512 and NEON, 16 else). Two, with eight lanes in
  // flight, measured best with 32 registers up to 80 iterations (Zen 5: four
  // ran floats at 0.70 to 0.99, A/B; from 104, see
  // three_fp_elements_from_rounds); with 16, two floating-point elements of
  // eight lanes and the constants overran them (186 spill moves at 24
  // iterations; one element ran floats at 48 and 80 iterations 1.3 and 1.5
  // times faster on first-generation Zen, A/B). Ints keep two everywhere
  // (one measured no better; Zen 5, four with four or eight lanes at 128 to
  // 512 iterations, 0.74 to 1.00, A/B); below, see int_wide_up_to_iterations.
  static constexpr PerTarget<size_t> long_chain_elements_fp{      2,      1,    1,    2,    1};
  static constexpr PerTarget<size_t> long_chain_elements_int{     2,      2,    2,    2,    2};

  // Rounds per lane from which floating-point long chains run three element
  // vectors side by side instead (0: never), a tile's last rows in pairs:
  // 24 chains of multiply-then-add keep the four pipes busier than 16, with
  // the 8 constants filling the 32 registers (alone, 16 such chains ran at
  // 0.96 and 24 at 1.00 of independent multiply and add chains). Zen 5,
  // blocks in L2, A/B: 104 to 512 iterations 1.01 to 1.03 times as fast
  // (floats and doubles; 1.07 once), 48 to 80 0.86 to 0.98, 20 to 32 0.89
  // to 1.01; whole runs, 8 MB, 30 pairs: 104 to 512 1.005 to 1.026
  // (medians), unchanged rows 0.99 to 1.01.
  static constexpr PerTarget<uint64_t> three_fp_elements_from_rounds{13, 0, 0, 0, 0};

  // Lanes whose long chains run at the same time, each lane one chain per
  // element. Integers of many rounds run all eight (see
  // int_all_lanes_from_rounds); below, two measured faster. Zen 5: four
  // floating-point lanes of two or four elements ran 0.70 to 1.06 times the
  // rate of eight lanes of two (A/B, 12 to 512 iterations); one or two lanes
  // of four elements ran floats at 0.63 to 0.88 (blocks in L2: 0.72 to 0.95)
  // and doubles at 0.97 to 1.03, two lanes of two 0.93 to 1.05 (A/B, 12 to 32).
  // The serial lane sum that ends an element's chains costs nothing: a
  // pairwise sum in its place (timing only) ran 0.96 to 1.06 at 24 to 512
  // iterations (Zen 5, blocks in L2).
  static constexpr PerTarget<size_t> long_chain_lanes_fp{         8,      8,    8,    8,    8};
  static constexpr PerTarget<size_t> long_chain_lanes_int{        2,      2,    2,    2,    2};

  // Rounds per lane from which integer long chains run all eight lanes at
  // once instead of long_chain_lanes_int: the out-of-order window overlaps
  // the next lanes' loop with the current one only while the loop is short.
  // Zen 5: from 64 on, not 32 (blocks in L2, A/B: 32 and 40 rounds, 256 and
  // 320 iterations, 1.06 to 1.08 times as fast with two lanes, whose code
  // GCC unrolls whole; 64 rounds 0.75 with two); whole runs, int rows 256
  // and 320: 8 MB, 16 pairs, 1.07 (no pair below 1.04), 64 MB, 6 pairs,
  // 1.08; other rows 0.99 to 1.01. With eight lanes GCC rotates the chains'
  // registers at the loop's end (about 20 moves and 8 stores per step);
  // steps of 2 or 8 rounds ran the same. Other targets not measured.
  static constexpr PerTarget<uint64_t> int_all_lanes_from_rounds{ 64,     32,   32,   32,   32};

  // Integer counts of up to this many iterations run four element vectors
  // side by side (all that the integer kernel takes), their regrouped lanes
  // one at a time, in place of long_chain_elements_int and
  // long_chain_lanes_int. Zen 5, against two elements of two lanes: 12 to 28
  // iterations 1.00 to 1.07 times as fast, 32 0.98 to 0.99, 48 and 56 0.95
  // (A/B, blocks in L2 and 64 MB); whole runs (8 MB, 16 and 24 pairs, int
  // rows against the run's float and double): 12 1.02 and 1.04, 20 to 28
  // 1.02 to 1.04, 16 0.98 and 1.01, unchanged rows 0.99 to 1.01. The four
  // elements' lanes overrun the registers (about 30 spill moves per step,
  // as GCC regroups the sums), yet run faster; kept in two halves, or the
  // sums held in order, they ran 0.80 to 1.06. Up to 8 iterations the short
  // chains take four anyway; other targets not measured.
  static constexpr PerTarget<uint64_t> int_wide_up_to_iterations{28,     8,    8,    8,    8};

  // Integer lanes of up to this many rounds have their sums regrouped
  // (lanes of one round summed as one square, the constant of each lane's
  // last round added once per block); longer ones run as the floating-point
  // lanes do. Zen 5: regrouped ran 12 iterations 1.16 to 1.22 times and 16
  // iterations 1.07 to 1.08 times as fast, 20 to 128 iterations 1.0 to
  // 1.04, 160 to 512 iterations 0.91 to 0.96 (A/B). Up to 14 (120 and 128
  // iterations run long): 120 1.03 (A/B) and 1.025 (whole runs, 8 MB, 16
  // pairs), 128 0.99 to 1.00, 64 MB within the noise; not worth the change.
  static constexpr PerTarget<uint64_t> regroup_int_up_to_rounds{16,    16,   16,   16,   16};

  // Rounds of a long chain per step of its loop: fully unrolled code
  // outgrows the decoded-instruction cache. Four measured faster than eight
  // for 13 to 16 rounds (the eight-round remainder ran slower) and no slower
  // elsewhere; Zen 5: two and eight ran 0.85 to 1.08 (A/B).
  static constexpr PerTarget<uint64_t> rounds_per_step{           4,      4,    4,    4,    4};

  // Whether the loop of rounds is kept a loop where the compiler would
  // unroll it completely (it does so up to four steps). First-generation
  // Zen: AVX2 ran doubles at 104 to 160 iterations 1.12 to 1.2 times faster
  // as a loop, SSE4 up to 1.5 times slower (A/B).
  static constexpr PerTarget<bool> keep_rounds_loop{          false,   true, false, false, false};

  // Most vector operations of a tile (W elements of single-round lanes) for
  // which the tile is loaded, transposed and used in registers instead of
  // going through the ring of transposed tiles. First-generation Zen (about
  // 190 micro-operations in flight, two per 256-bit operation): up to 80 the
  // out-of-order window overlaps the next tile's loads by itself; floats at
  // 0 and 1 iterations ran 4 to 8 %, doubles at 0 to 3 11 to 19 % faster,
  // larger tiles 2 to 6 % slower; SSE4, 1.2 to 1.8 times faster at 0 to 8
  // iterations (A/B). Zen 5 keeps the ring: registers ran floats at 0 to 8
  // iterations 0.81 to 1.02 and doubles 0.67 to 0.75 times its rate (A/B).
  static constexpr PerTarget<size_t> tile_ops_in_registers{       0,     80,   80,   80,   80};

  // Tiles loaded and transposed ahead of the one in use, through the ring:
  // two beat one and three at low counts. Zen 5, once floats no longer
  // fetched the next group: three ran floats at 9 to 24 and doubles at 0 to
  // 32 iterations 1.00 to 1.13 times as fast as two, floats at 1 iteration
  // 0.97 to 0.99 (A/B; whole runs 1.05 to 1.10); four and five 0.90 to 1.06.
  // Checked again once a tile's groups ran as one loop: two ran floats at 0
  // to 16 iterations 0.90 to 1.10 and doubles 0.92 to 1.04, four 0.87 to
  // 1.06 (A/B, 64 MB, four sets of 8 rounds).
  static constexpr PerTarget<size_t> tiles_ahead{                 3,      2,    2,    2,    2};

  // How far ahead of the tile each of the W rows is prefetched, in bytes
  // (into the next group near a group's end): W rows are more streams than
  // the hardware prefetchers follow. Zen 5: without it, 0.83 to 1.0; 512
  // and 2048 bytes, 0.89 to 1.14 with no value better for both types (A/B,
  // 0 to 8 iterations), and 0.95 to 1.04 once the ring ran on across groups.
  // Also: float rows past the L1's 12 ways (a step's rows share one set)
  // into L2 only, 0.86 to 1.18, no cell better in every run; a second fetch
  // into L2 4 or 8 KiB ahead, 0.70 to 1.07 (A/B, 0 to 12 iterations); one
  // row's next KiB in a burst per step instead, 0.78 to 1.09 (A/B, 0 to 8).
  static constexpr PerTarget<size_t> row_prefetch_bytes{       1024,   1024, 1024, 1024, 1024};

  // The locality hint of those row prefetches (__builtin_prefetch: 3 into
  // every level, 0 non-temporal). Zen 5, 64 MB: non-temporal ran floats at
  // 0 to 4 iterations 1.02 to 1.30 times as fast while the shared host's
  // memory was slow (nine A/B runs, median 1.13), 0.98 to 1.04 while it was
  // fast; whole runs, floats at 0 to 8 iterations per-pair medians 0.98 to
  // 1.08 (nine pairs). Doubles 0.93 to 1.07 throughout; other sizes (8 to
  // 256 MB) 0.91 to 1.15, no consistent gain.
  static constexpr PerTarget<int> row_prefetch_locality{         0,      3,    3,    3,    3};

  // Floats from this many rounds per lane on also fetch the next group of
  // blocks into L2, line by line in address order (0: never). It paid while
  // the row prefetches stopped at a group's end; Zen 5, with them running on
  // into the next group, floats at 9 to 64 iterations ran 1.04 to 1.67 times
  // as fast without it (A/B, 8 to 256 MB; whole runs 1.05 to 1.09), the
  // AVX2 code 0.97 to 1.03.
  static constexpr PerTarget<uint64_t> next_group_prefetch_rounds{0,      2,    2,    2,    2};
};

inline constexpr size_t cache_line_bytes = 64;

// Calls visit(name, value) for every knob of the table, with this target's
// value.
template <class Visitor>
void visit_tuning(const Visitor& visit) {
#define KORVANTA_VISIT_KNOB(knob) visit(#knob, static_cast<uint64_t>(KernelTuning::knob.here()))
  KORVANTA_VISIT_KNOB(most_fused_additions);
  KORVANTA_VISIT_KNOB(merge_first_additions);
  KORVANTA_VISIT_KNOB(short_chain_up_to_rounds);
  KORVANTA_VISIT_KNOB(double_fused_formations_up_to_iterations);
  KORVANTA_VISIT_KNOB(short_chain_elements);
  KORVANTA_VISIT_KNOB(long_chain_elements_fp);
  KORVANTA_VISIT_KNOB(long_chain_elements_int);
  KORVANTA_VISIT_KNOB(three_fp_elements_from_rounds);
  KORVANTA_VISIT_KNOB(long_chain_lanes_fp);
  KORVANTA_VISIT_KNOB(long_chain_lanes_int);
  KORVANTA_VISIT_KNOB(int_all_lanes_from_rounds);
  KORVANTA_VISIT_KNOB(int_wide_up_to_iterations);
  KORVANTA_VISIT_KNOB(regroup_int_up_to_rounds);
  KORVANTA_VISIT_KNOB(rounds_per_step);
  KORVANTA_VISIT_KNOB(keep_rounds_loop);
  KORVANTA_VISIT_KNOB(tile_ops_in_registers);
  KORVANTA_VISIT_KNOB(tiles_ahead);
  KORVANTA_VISIT_KNOB(row_prefetch_bytes);
  KORVANTA_VISIT_KNOB(row_prefetch_locality);
  KORVANTA_VISIT_KNOB(next_group_prefetch_rounds);
#undef KORVANTA_VISIT_KNOB
}

// ---------------------------------------------------------------------------
// Rules that follow from the table for one element type and count.

// Additions of one element that run on the multiply-add units as x * 1 + y:
// additions outnumber multiplications, and the two kinds issue on separate
// pipes. Short chains move additions of the lane sum (doubles of a few
// iterations their lanes' formations first, see fused_formations); long
// chains move first additions v * v + ck, which keeps the serial lane sum
// that ends them on the faster adders. Zen 5, floats in blocks that stay in
// L1, the other places: short chains' lanes formed as v * v * 1 + ck (each
// takes a copy of a reused operand; the copies spilled) ran 0.55 to 1.04
// times as fast, long chains' second additions (no copy, a longer chain)
// 0.83 to 0.97. Short chains' lane formations moved first and sum additions
// only after them (the copies spilled, 166 stack moves at 8 iterations):
// floats at 4 to 8 iterations 0.52 to 0.93 (blocks in L2), doubles at 1 to
// 4 0.98 to 1.07 and at 6 and 8 0.73 to 0.89 (A/B) with the kernels of that
// time; with today's kernels the doubles' formations pay at 1 to 4
// iterations (see double_fused_formations_up_to_iterations).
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

// Element vectors that lane_totals processes side by side, of the
// `available` that the caller takes at most.
template <typename T, uint64_t compute_iters>
constexpr size_t elements_side_by_side(size_t available) {
  const size_t wanted = wide_integers<T, compute_iters>()      ? available
                        : short_chains<T, compute_iters>() ? KernelTuning::short_chain_elements.here()
                        : hwy::IsFloat<T>()                    ? fp_long_chain_elements<compute_iters>()
                                                               : KernelTuning::long_chain_elements_int.here();
  return wanted < available ? wanted : available;
}

// Lanes whose long chains run at the same time.
template <typename T, uint64_t compute_iters>
constexpr size_t lanes_in_flight() {
  if (hwy::IsFloat<T>()) return KernelTuning::long_chain_lanes_fp.here();
  if (wide_integers<T, compute_iters>()) return 1;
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
  return std::is_same_v<T, float> && from_rounds > 0 && lane_iterations(compute_iters, 0) >= from_rounds;
}

}  // namespace HWY_NAMESPACE
}  // namespace korvanta
HWY_AFTER_NAMESPACE();

#endif  // KORVANTA_KERNEL_TUNING_INL_H_
