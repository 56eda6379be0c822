#include "cluster/rank_agreement.h"

#include <algorithm>
#include <functional>
#include <map>

std::string rank_list_text(const std::vector<int>& ranks) {
  std::string text;
  for (size_t i = 0; i < ranks.size();) {
    size_t end = i;
    while (end + 1 < ranks.size() && ranks[end + 1] == ranks[end] + 1) ++end;
    if (!text.empty()) text += ", ";
    text += std::to_string(ranks[i]);
    if (end > i) {
      text += '-';
      text += std::to_string(ranks[end]);
    }
    i = end + 1;
  }
  return text;
}

namespace {

// "AVX-512 on ranks 0-3 (node a, b); AVX2 on rank 4 (node c)" for the value
// that `of` gives each rank, in the order of each value's first rank; empty
// when all ranks give the same.
std::string groups_text(const std::vector<RankIdentity>& ranks,
                        const std::function<std::string(const RankIdentity&)>& of) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<int>> members;
  std::map<std::string, std::vector<std::string>> nodes;
  for (size_t r = 0; r < ranks.size(); ++r) {
    const std::string value = of(ranks[r]);
    if (members.find(value) == members.end()) order.push_back(value);
    members[value].push_back(static_cast<int>(r));
    std::vector<std::string>& hosts = nodes[value];
    if (std::find(hosts.begin(), hosts.end(), ranks[r].host) == hosts.end()) hosts.push_back(ranks[r].host);
  }
  if (order.size() < 2) return "";
  std::string text;
  for (const std::string& value : order) {
    const std::vector<int>& group = members[value];
    std::string hosts;
    for (const std::string& host : nodes[value]) hosts += (hosts.empty() ? "" : ", ") + host;
    text += (text.empty() ? "" : "; ") + value + " on rank" + (group.size() == 1 ? " " : "s ") +
            rank_list_text(group) + " (node" + (nodes[value].size() == 1 ? " " : "s ") + hosts + ")";
  }
  return text;
}

}  // namespace

std::string identity_refusal(const std::vector<RankIdentity>& ranks) {
  const std::string versions = groups_text(ranks, [](const RankIdentity& r) { return "version " + r.version; });
  if (!versions.empty()) return "the ranks run different builds: " + versions + "; run one build on every rank";
  const std::string targets = groups_text(ranks, [](const RankIdentity& r) { return r.simd_target; });
  if (!targets.empty()) {
    return "the ranks run on different SIMD targets: " + targets +
           "; set KORVANTA_SIMD to one target on every rank";
  }
  const std::string teams = groups_text(ranks, [](const RankIdentity& r) {
    return r.threads == 1 ? std::string("1 thread") : std::string("several threads");
  });
  if (!teams.empty()) {
    return "ranks of one thread and ranks of several cannot run in lockstep (the harness times one thread 19 "
           "times a cell, more threads 28 times): " +
           teams + "; set OMP_NUM_THREADS alike";
  }
  return "";
}

std::string agreed_refusal(const std::vector<std::string>& refusals, const std::vector<std::string>& hosts) {
  size_t first = refusals.size();
  size_t count = 0;
  for (size_t r = 0; r < refusals.size(); ++r) {
    if (refusals[r].empty()) continue;
    if (count++ == 0) first = r;
  }
  if (count == 0) return "";
  return refusals[first] + " (rank " + std::to_string(first) + " on " + hosts[first] + "; " +
         std::to_string(count) + " of " + std::to_string(refusals.size()) + " ranks refused)";
}
