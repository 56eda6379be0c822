#include "bench/probe_settings.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

// The default reads: as before, as the integer kernel reads (a prefetch a
// whole 16 KiB block ahead, the walk that reached the most here), in four
// streams, and as the float kernel reads on AVX-512 (W rows, non-temporal
// prefetches 1 KiB ahead).
const char* const default_array_reads = "plain,plain+t0:16384,streams4,tiles+nta:1024";
const char* const all_array_reads =
    "plain,streams2,streams4,streams8,tiles,"
    "plain+t0:1024,plain+t0:4096,plain+t0:16384,plain+t2:16384,"
    "plain+nta:1024,plain+nta:4096,plain+nta:16384,"
    "streams2+t0:4096,streams4+t0:4096,streams4+nta:4096,"
    "tiles+t0:1024,tiles+nta:1024,tiles+nta:4096";

namespace {

// Prefetches run at most this far ahead: a megabyte is past any use.
constexpr uint64_t most_distance_bytes = 1 << 20;

const char* const read_grammar =
    "plain, streams2, streams4, streams8 or tiles, each optionally followed by +t0:BYTES, +t1:BYTES, "
    "+t2:BYTES or +nta:BYTES (a prefetch distance, a multiple of 64 up to 1048576), comma-separated; or all";

bool set(const char* text) { return text != nullptr && *text != '\0'; }

std::optional<ArrayRead> parse_read(std::string_view text) {
  ArrayRead read{std::string(text), ReadLayout::plain, 1, PrefetchHint::none, 0};
  const size_t plus = text.find('+');
  const std::string_view layout = text.substr(0, plus);
  if (layout == "plain") {
  } else if (layout == "streams2" || layout == "streams4" || layout == "streams8") {
    read.layout = ReadLayout::streams;
    read.streams = layout.back() - '0';
  } else if (layout == "tiles") {
    read.layout = ReadLayout::tiles;
  } else {
    return std::nullopt;
  }
  if (plus == std::string_view::npos) return read;
  const std::string_view prefetch = text.substr(plus + 1);
  const size_t colon = prefetch.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view hint = prefetch.substr(0, colon), distance = prefetch.substr(colon + 1);
  if (hint == "t0") {
    read.hint = PrefetchHint::t0;
  } else if (hint == "t1") {
    read.hint = PrefetchHint::t1;
  } else if (hint == "t2") {
    read.hint = PrefetchHint::t2;
  } else if (hint == "nta") {
    read.hint = PrefetchHint::nta;
  } else {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(distance.data(), distance.data() + distance.size(), read.distance_bytes);
  if (distance.empty() || error != std::errc() || end != distance.data() + distance.size()) return std::nullopt;
  if (read.distance_bytes == 0 || read.distance_bytes % 64 != 0 || read.distance_bytes > most_distance_bytes) {
    return std::nullopt;
  }
  return read;
}

}  // namespace

const char* shuffle_mix_name(ShuffleMix mix) {
  return mix == ShuffleMix::few ? "few" : mix == ShuffleMix::half ? "half" : "even";
}

double shuffles_per_addition(ShuffleMix mix) {
  return mix == ShuffleMix::few ? 0.2 : mix == ShuffleMix::half ? 0.5 : 1.0;
}

ProbeSettingsResult probe_settings(const char* probe_seconds, const char* shuffle_mixes, const char* array_reads) {
  ProbeSettings settings;
  const auto refuse = [](const std::string& problem) { return ProbeSettingsResult{{}, problem}; };
  if (set(probe_seconds)) {
    char* end = nullptr;
    const double seconds = std::strtod(probe_seconds, &end);
    if (end == probe_seconds || *end != '\0' || !(seconds >= 0.001 && seconds <= 10)) {
      return refuse(std::string(probe_seconds_environment_variable) +
                    " must be a number of seconds from 0.001 to 10, not \"" + probe_seconds + "\".");
    }
    settings.run_seconds = seconds;
  }
  for (std::string_view rest = set(shuffle_mixes) ? shuffle_mixes : "few,half,even";;) {
    const size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    bool known = false;
    for (const ShuffleMix mix : ::shuffle_mixes) {
      if (name != shuffle_mix_name(mix)) continue;
      known = true;
      bool again = false;
      for (const ShuffleMix earlier : settings.shuffle_mixes) again = again || earlier == mix;
      if (!again) settings.shuffle_mixes.push_back(mix);
    }
    if (!known) {
      return refuse(std::string(shuffle_mix_environment_variable) +
                    " names no mix of shuffles and additions as \"" + std::string(name) +
                    "\": give few, half or even (1 shuffle per 5 additions, per 2, per 1), comma-separated.");
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  std::string_view reads = set(array_reads) ? array_reads : default_array_reads;
  if (reads == "all") reads = all_array_reads;
  for (std::string_view rest = reads;;) {
    const size_t comma = rest.find(',');
    const std::string_view name = rest.substr(0, comma);
    const std::optional<ArrayRead> read = parse_read(name);
    if (!read) {
      return refuse(std::string(array_read_environment_variable) + " names no read of the array as \"" +
                    std::string(name) + "\": give " + read_grammar + ".");
    }
    bool again = false;
    for (const ArrayRead& earlier : settings.reads) again = again || earlier.name == read->name;
    if (!again) settings.reads.push_back(*read);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return {settings, ""};
}

ProbeSettingsResult probe_settings_from_environment() {
  return probe_settings(std::getenv(probe_seconds_environment_variable), std::getenv(shuffle_mix_environment_variable),
                        std::getenv(array_read_environment_variable));
}
