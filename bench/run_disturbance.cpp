#include "bench/run_disturbance.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "bench/text_format.h"

namespace {

enum class LimitKind { compute, cache, memory };
constexpr LimitKind limit_kinds[3] = {LimitKind::compute, LimitKind::cache, LimitKind::memory};

// "On 2 threads, the compute limits look disturbed: ..."
const char* kind_phrase(LimitKind kind) {
  switch (kind) {
    case LimitKind::compute: return "compute limits look";
    case LimitKind::cache: return "cache reads look";
    case LimitKind::memory: return "memory read looks";
  }
  return "?";
}

// One figure of a team's limits, named as the findings name it.
struct NamedLimit {
  LimitKind kind;
  std::string name;  // "double multiplications", "L2 read", "memory read"
  const char* unit;  // of the figure in 10^9
  Spread* spread;
};

std::vector<NamedLimit> named_limits(TeamLimits& team) {
  static const char* const figure_names[4] = {"additions", "multiplications", "even mix", "fused multiply-adds"};
  std::vector<NamedLimit> limits;
  for (const ElementType type : element_types) {
    TypeLimits& figures = team.types[type_index(type)];
    Spread* const spreads[4] = {&figures.add, &figures.multiply, &figures.mix, &figures.fma};
    for (int f = 0; f < (is_floating(type) ? 4 : 3); ++f) {
      limits.push_back({LimitKind::compute, std::string(element_type_name(type)) + " " + figure_names[f], "Gop/s",
                        spreads[f]});
    }
  }
  for (ReadLimit& read : team.reads) {
    limits.push_back(
        {read.level == "memory" ? LimitKind::memory : LimitKind::cache, read.level + " read", "GB/s", &read.rate});
  }
  return limits;
}

std::string sweep_name(size_t sweep, size_t sweeps) {
  return sweeps == 1 ? std::string("the sweep") : format("sweep %zu", sweep);
}

// Names the figures of `kind` whose best reading changed beyond the
// threshold from one round to the next, with the largest change; empty when
// none did.
std::string changed_clause(LimitKind kind, const std::vector<NamedLimit>& limits,
                           const std::vector<std::vector<NamedLimit>>& rounds) {
  int changed = 0;
  double most = 0;
  std::string most_name, most_detail;
  for (size_t i = 0; i < limits.size(); ++i) {
    if (limits[i].kind != kind) continue;
    bool counted = false;
    for (size_t r = 0; r + 1 < rounds.size(); ++r) {
      const double before = rounds[r][i].spread->best, after = rounds[r + 1][i].spread->best;
      const double change = std::fabs(before - after) / std::fmax(before, after);
      if (!(change > disturbance::limit_change)) continue;  // NaN: not measured
      if (!counted) ++changed;
      counted = true;
      if (change > most) {
        most = change;
        most_name = limits[i].name;
        most_detail = format("%.0f %% across %s (%.2f %s before, %.2f after)", 100 * change,
                             sweep_name(r + 1, rounds.size() - 1).c_str(), before / 1e9, limits[i].unit, after / 1e9);
      }
    }
  }
  if (changed == 0) return "";
  if (changed == 1) return "the " + most_name + " changed by " + most_detail;
  return format("%d figures changed by more than %.0f %% across a sweep, the most the %s by %s", changed,
                100 * disturbance::limit_change, most_name.c_str(), most_detail.c_str());
}

// Marks the figures of `kind` whose worst is far below their best and says
// so; empty when none is.
std::string spread_clause(LimitKind kind, const std::vector<NamedLimit>& limits) {
  const double worst_share =
      kind == LimitKind::memory ? disturbance::memory_worst_share : disturbance::limit_worst_share;
  int wide = 0;
  double lowest = 1;
  std::string lowest_name, lowest_detail;
  for (const NamedLimit& limit : limits) {
    if (limit.kind != kind) continue;
    Spread& spread = *limit.spread;
    const double share = spread.worst / spread.best;
    if (!(share < worst_share)) continue;  // NaN: not measured
    spread.disturbed = true;
    ++wide;
    if (share < lowest) {
      lowest = share;
      lowest_name = limit.name;
      lowest_detail = format("%.2f of %.2f %s", spread.worst / 1e9, spread.best / 1e9, limit.unit);
    }
  }
  if (wide == 0) return "";
  if (wide == 1) {
    return format("the worst of the %s is below %.2f of the best (%s), marked disturbed", lowest_name.c_str(),
                  worst_share, lowest_detail.c_str());
  }
  return format("%d figures have their worst below %.2f of their best, the lowest the %s (%s), marked disturbed",
                wide, worst_share, lowest_name.c_str(), lowest_detail.c_str());
}

// The whole team's memory read against what the run's cells reached.
std::string memory_clause(Spread* memory, double best_cell_bandwidth) {
  if (!(memory->best < disturbance::memory_read_share_of_cells * best_cell_bandwidth)) return "";
  memory->disturbed = true;
  return format("its best, %.2f GB/s, is below %.2f of the %.2f GB/s that the run's cells reached, marked disturbed",
                memory->best / 1e9, disturbance::memory_read_share_of_cells, best_cell_bandwidth / 1e9);
}

bool threads_pinned(const MachineDescription& machine) {
  if (!machine.omp_proc_bind) return machine.omp_places.has_value();
  std::string bind = *machine.omp_proc_bind;
  std::transform(bind.begin(), bind.end(), bind.begin(), [](unsigned char c) { return std::tolower(c); });
  return bind != "false";
}

}  // namespace

std::string disturbance_advice(int repeats, const MachineDescription& machine) {
  const std::string repeat = repeats > 1 ? "repeat with a larger --repeat" : "repeat with --repeat 5";
  if (threads_pinned(machine)) return "Run with nothing else running and " + repeat + ".";
  return "Run with nothing else running, " + repeat + " and pin the threads (e.g. OMP_PLACES=cores "
         "OMP_PROC_BIND=close).";
}

std::string cells_named(const std::vector<const CellResult*>& cells) {
  std::string text;
  for (const ElementType type : element_types) {
    std::vector<uint32_t> iterations;
    for (const CellResult* cell : cells) {
      if (cell->type == type) iterations.push_back(cell->compute_iters);
    }
    if (iterations.empty()) continue;
    if (!text.empty()) text += "; ";
    text += element_type_name(type);
    text += " at ";
    for (size_t i = 0; i < iterations.size(); ++i) {
      if (i > 0) text += i + 1 == iterations.size() ? " and " : ", ";
      text += std::to_string(iterations[i]);
    }
    text += iterations.size() == 1 && iterations[0] == 1 ? " iteration" : " iterations";
  }
  return text;
}

std::string unstable_cells_named(const std::vector<CellResult>& cells) {
  std::vector<const CellResult*> unstable, stable;
  for (const CellResult& cell : cells) (cell.unstable ? unstable : stable).push_back(&cell);
  if (stable.empty()) return "every cell";
  if (2 * unstable.size() > cells.size()) return "all but " + cells_named(stable);
  return cells_named(unstable);
}

std::vector<std::string> judge_disturbances(BenchDocument* document,
                                            const std::vector<std::vector<TeamLimits>>& rounds) {
  std::vector<std::string> findings;
  const std::string advice = disturbance_advice(document->repeats, document->machine);

  double best_cell_bandwidth = 0;
  for (const CellResult& cell : document->cells) {
    best_cell_bandwidth = std::fmax(best_cell_bandwidth, cell.bandwidth_bytes_per_s);
    for (const double bandwidth : cell.samples.bandwidth_bytes_per_s) {
      best_cell_bandwidth = std::fmax(best_cell_bandwidth, bandwidth);
    }
  }

  for (size_t t = 0; t < document->teams.size(); ++t) {
    TeamLimits& team = document->teams[t];
    const std::vector<NamedLimit> limits = named_limits(team);
    std::vector<TeamLimits> team_rounds = t < rounds.size() ? rounds[t] : std::vector<TeamLimits>{};
    std::vector<std::vector<NamedLimit>> round_limits;
    for (TeamLimits& round : team_rounds) round_limits.push_back(named_limits(round));
    // Rounds of another shape (other cache levels) cannot be compared.
    for (const std::vector<NamedLimit>& round : round_limits) {
      if (round.size() != limits.size()) {
        round_limits.clear();
        break;
      }
    }
    for (const LimitKind kind : limit_kinds) {
      std::vector<std::string> clauses = {changed_clause(kind, limits, round_limits), spread_clause(kind, limits)};
      if (t == 0 && kind == LimitKind::memory) {
        clauses.push_back(memory_clause(&team.reads.back().rate, best_cell_bandwidth));
      }
      std::string joined;
      for (const std::string& clause : clauses) {
        if (clause.empty()) continue;
        joined += (joined.empty() ? "" : "; ") + clause;
      }
      if (joined.empty()) continue;
      findings.push_back(format("On %s, the %s disturbed: %s. %s", plural(team.threads, "thread", "threads").c_str(),
                                kind_phrase(kind), joined.c_str(), advice.c_str()));
    }
  }

  size_t unstable = 0;
  for (CellResult& cell : document->cells) {
    cell.unstable = cell.rate_relative_iqr > disturbance::sweep_spread ||
                    cell.executions_relative_iqr > disturbance::execution_spread;
    if (cell.unstable) ++unstable;
  }
  if (unstable > 0) {
    const std::string how =
        document->repeats > 1
            ? format("their rates spreading by more than %.0f %% over the sweeps or their whole team's executions "
                     "by more than %.0f %% within a sweep",
                     100 * disturbance::sweep_spread, 100 * disturbance::execution_spread)
            : format("their whole team's executions spreading by more than %.0f %%",
                     100 * disturbance::execution_spread);
    const size_t all = document->cells.size();
    const std::string which = unstable == all ? format("All %zu cells are", all)
                                              : format("%zu of %zu cells %s", unstable, all, unstable == 1 ? "is" : "are");
    const std::string named = unstable == all ? "" : ": " + unstable_cells_named(document->cells);
    findings.push_back(format("%s unstable, %s (relative interquartile range)%s. %s", which.c_str(), how.c_str(),
                              named.c_str(), advice.c_str()));
  }
  return findings;
}
