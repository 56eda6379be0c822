// The limits of the whole: every rank's figures summed, figure by figure.
// The ranks measure them at the same time, so that ranks sharing a node also
// share its memory and caches while they do.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/team_limits.h"

// `ranks_teams` per rank: its whole team, then half of it when it has more
// than one thread (the ranks agree on that). Returns as many teams, each
// with the threads of all ranks; a spread's best, median and worst are the
// sums of the ranks' (a figure that any rank lacks is NaN). Read levels are
// those that every rank measured, in rank 0's order, with rank 0's working
// sets; memory last, its working set the arrays of all ranks,
// total_array_bytes.
std::vector<TeamLimits> summed_teams(const std::vector<std::vector<TeamLimits>>& ranks_teams,
                                     uint64_t total_array_bytes);
