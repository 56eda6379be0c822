// The iteration counts of the sweep, in the order its rows are measured and
// printed: defined here only, so that the kernels expanded for it, the
// report's rows and every program built on the sweep cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

// For the kernels, which take the count as a template argument.
using SweepCounts = std::integer_sequence<uint32_t, 0, 1, 2, 3, 4, 6, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56,
                                          64, 80, 104, 120, 128, 160, 192, 256, 320, 512>;

namespace sweep_counts_detail {
template <uint32_t... counts>
constexpr std::array<uint32_t, sizeof...(counts)> as_array(std::integer_sequence<uint32_t, counts...>) {
  return {counts...};
}
}  // namespace sweep_counts_detail

// For everything else.
inline constexpr std::array<uint32_t, SweepCounts::size()> sweep_counts =
    sweep_counts_detail::as_array(SweepCounts{});
inline constexpr size_t sweep_row_count = sweep_counts.size();
