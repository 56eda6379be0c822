// How the walks and the zero-fill split work among a thread team.
#pragma once

#include <cstdint>

// The items [begin, end) of `items` that thread `thread` of a team of
// `threads` takes: contiguous shares, the first items % threads of them one
// item larger (the split that `schedule(static)` makes). The zero-fill and
// the walks both split this way, so each thread reads the pages it placed.
struct Share {
  uint64_t begin, end;
};
inline Share static_share(uint64_t items, int thread, int threads) {
  const uint64_t t = static_cast<uint64_t>(thread), n = static_cast<uint64_t>(threads);
  const uint64_t size = items / n, larger = items % n;
  const uint64_t begin = t * size + (t < larger ? t : larger);
  return {begin, begin + size + (t < larger ? 1 : 0)};
}
