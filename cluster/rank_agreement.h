// What the ranks must agree on before anything is measured, and the one line
// that rank 0 prints when they do not: the same build on the same SIMD
// target, the same kind of thread team, and a working array on every rank.
#pragma once

#include <string>
#include <vector>

// What each rank says about itself; index = rank.
struct RankIdentity {
  std::string host;
  std::string version;      // the banner's version text
  std::string simd_target;  // the target the kernels run on, as users know it
  int threads;
};

// Empty when every rank runs the same version on the same SIMD target, and
// either every rank has one thread or every rank has more: the harness times
// a team of one 19 times and a larger one 28 times, and every execution is a
// step in lockstep. Otherwise why not, naming each group of ranks.
std::string identity_refusal(const std::vector<RankIdentity>& ranks);

// Of every rank's refusal (empty: none), the line that rank 0 prints: the
// lowest-numbered rank's, with that rank, its node and how many refused;
// empty when none did.
std::string agreed_refusal(const std::vector<std::string>& refusals, const std::vector<std::string>& hosts);

// "0-2, 5, 7-8": ascending rank numbers as runs.
std::string rank_list_text(const std::vector<int>& ranks);
