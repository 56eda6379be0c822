// How korvanta-bench probes the limits, as the environment may choose it:
// how long a compute probe runs, the share of shuffles in the probe that
// mixes them with additions, and the ways of reading the working array
// whose best sets the memory figure. Parsing only, no measuring.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Seconds per timed run of a compute probe (default: about as long as the
// slowest compute-bound cells of a default run take).
inline constexpr const char* probe_seconds_environment_variable = "KORVANTA_BENCH_PROBE_SECONDS";
// A comma-separated list of "few", "half" and "even" (see ShuffleMix);
// all three by default.
inline constexpr const char* shuffle_mix_environment_variable = "KORVANTA_BENCH_SHUFFLE_MIX";
// A comma-separated list of array reads (see ArrayRead), or "all".
inline constexpr const char* array_read_environment_variable = "KORVANTA_BENCH_READ";

inline constexpr double default_probe_seconds = 0.04;

// Shuffles against additions in a probe that runs both side by side: one
// shuffle chain per five addition chains, per two, or as many of each. The
// figure of both side by side is the best of the proportions measured: the
// cells shuffle from 4 per 5 additions (floats at 0 iterations) to 4 per 520,
// and where the two kinds share pipes the best proportion is the one that
// keeps all those pipes busy, which a single fixed one may miss.
enum class ShuffleMix { few, half, even };
inline constexpr ShuffleMix shuffle_mixes[3] = {ShuffleMix::few, ShuffleMix::half, ShuffleMix::even};
const char* shuffle_mix_name(ShuffleMix mix);  // "few", "half", "even"
double shuffles_per_addition(ShuffleMix mix);  // 0.2, 0.5, 1

// How the threads read their shares of the array (each thread the share the
// walks give it):
// - plain: from start to end, eight vectors at a time;
// - streams: the share cut into `streams` parts, read side by side;
// - tiles: as the float kernel reads it, W blocks of 16 KiB side by side
//   (W = floats per vector), one vector of each at a time;
// each optionally with a software prefetch `distance_bytes` ahead in every
// stream, with the hint t0, t1, t2 (into every level, from L2, from L3 on)
// or nta (non-temporal).
enum class ReadLayout { plain, streams, tiles };
enum class PrefetchHint { none, t0, t1, t2, nta };

struct ArrayRead {
  std::string name;  // as KORVANTA_BENCH_READ names it: "plain", "streams4+nta:2048", ...
  ReadLayout layout;
  int streams;  // 2, 4 or 8 for ReadLayout::streams, else 1
  PrefetchHint hint;
  uint64_t distance_bytes;  // 0 without a prefetch
};

struct ProbeSettings {
  double run_seconds = default_probe_seconds;
  std::vector<ShuffleMix> shuffle_mixes;
  std::vector<ArrayRead> reads;
};

// The settings from the three variables' texts (nullptr or empty: the
// default). `problem` is empty, or one sentence naming the variable and what
// is wrong with it; then nothing may be measured, and `settings` is empty.
struct ProbeSettingsResult {
  ProbeSettings settings;
  std::string problem;
};
ProbeSettingsResult probe_settings(const char* probe_seconds, const char* shuffle_mixes, const char* array_reads);

// The same from the environment.
ProbeSettingsResult probe_settings_from_environment();

// The reads measured when KORVANTA_BENCH_READ is not set, and those that
// "all" names.
extern const char* const default_array_reads;
extern const char* const all_array_reads;
