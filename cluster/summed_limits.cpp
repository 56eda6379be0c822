#include "cluster/summed_limits.h"

#include <algorithm>
#include <string>

namespace {

void add(Spread& sum, const Spread& spread) {
  sum.best += spread.best;
  sum.median += spread.median;
  sum.worst += spread.worst;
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
    for (const ReadLimit& read : first.reads) {
      const bool everywhere = std::all_of(ranks_teams.begin(), ranks_teams.end(), [&](const auto& teams) {
        return level_named(teams[t], read.level) != nullptr;
      });
      if (!everywhere) continue;
      ReadLimit level{read.level, read.working_set_bytes, read.bytes_per_thread, {0, 0, 0}};
      if (read.level == "memory") level.working_set_bytes = total_array_bytes;
      for (const auto& teams : ranks_teams) add(level.rate, level_named(teams[t], read.level)->rate);
      sum.reads.push_back(level);
    }
    for (const auto& teams : ranks_teams) {
      const TeamLimits& team = teams[t];
      sum.threads += team.threads;
      for (int type = 0; type < 3; ++type) {
        add(sum.types[type].add, team.types[type].add);
        add(sum.types[type].multiply, team.types[type].multiply);
        add(sum.types[type].mix, team.types[type].mix);
        add(sum.types[type].fma, team.types[type].fma);
      }
    }
    summed.push_back(std::move(sum));
  }
  return summed;
}
