#include "cluster/summed_limits.h"

#include <algorithm>
#include <string>

namespace {

void add(Spread& sum, const Spread& spread) {
  sum.best += spread.best;
  sum.median += spread.median;
  sum.worst += spread.worst;
  sum.disturbed = sum.disturbed || spread.disturbed;
}

void add(TypeLimits& sum, const TypeLimits& limits) {
  add(sum.add, limits.add);
  add(sum.multiply, limits.multiply);
  add(sum.mix, limits.mix);
  add(sum.fma, limits.fma);
  add(sum.shuffle, limits.shuffle);
  add(sum.add_shuffle_mix, limits.add_shuffle_mix);
}

const ReadLimit* level_named(const TeamLimits& team, const std::string& level) {
  const auto found = std::find_if(team.reads.begin(), team.reads.end(),
                                  [&](const ReadLimit& read) { return read.level == level; });
  return found == team.reads.end() ? nullptr : &*found;
}

}  // namespace

std::vector<TeamLimits> summed_teams(const std::vector<std::vector<TeamLimits>>& ranks_teams,
                                     uint64_t total_array_bytes) {
  std::vector<TeamLimits> summed;
  if (ranks_teams.empty()) return summed;
  size_t team_count = ranks_teams.front().size();
  for (const auto& teams : ranks_teams) team_count = std::min(team_count, teams.size());
  for (size_t t = 0; t < team_count; ++t) {
    const TeamLimits& first = ranks_teams.front()[t];
    TeamLimits sum{};
    // Sums start from zero; a figure that any rank lacks (NaN) stays NaN.
    const Spread zero{0, 0, 0};
    for (int type = 0; type < 3; ++type) {
      sum.types[type] = {zero, zero, zero, zero, zero, zero};
      sum.cpu_time_types[type] = sum.types[type];
    }
    for (const ReadLimit& read : first.reads) {
      const bool everywhere = std::all_of(ranks_teams.begin(), ranks_teams.end(), [&](const auto& teams) {
        return level_named(teams[t], read.level) != nullptr;
      });
      if (!everywhere) continue;
      ReadLimit level{read.level, read.working_set_bytes, read.bytes_per_thread, {0, 0, 0}};
      // Each rank reads its array in the way that was best there; the sum
      // names the first rank's.
      level.array_read = read.array_read;
      if (read.level == "memory") level.working_set_bytes = total_array_bytes;
      for (const auto& teams : ranks_teams) add(level.rate, level_named(teams[t], read.level)->rate);
      sum.reads.push_back(level);
    }
    for (const auto& teams : ranks_teams) {
      const TeamLimits& team = teams[t];
      sum.threads += team.threads;
      for (int type = 0; type < 3; ++type) {
        add(sum.types[type], team.types[type]);
        add(sum.cpu_time_types[type], team.cpu_time_types[type]);
      }
    }
    // Every rank runs the same build on the same target, and so times its
    // figures the same way.
    sum.compute_timing = first.compute_timing;
    sum.kernel = first.kernel;
    summed.push_back(std::move(sum));
  }
  return summed;
}
