// The disturbed-run checks on made-up limits, rounds and cells.
#include "bench/run_disturbance.h"

#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/bench/sample_document.h"

namespace {

using Rounds = std::vector<std::vector<TeamLimits>>;

// A quiet run of one sweep: the sample's limits on both teams (worst 0.8 of
// best; the whole team reads memory at 60 GB/s, the half team at 30) in two
// equal rounds, three cells at 0 iterations reaching 50 GB/s, threads pinned.
struct QuietRun {
  BenchDocument document{};
  Rounds rounds;

  QuietRun() {
    document.machine.threads = 2;
    document.machine.omp_proc_bind = "close";
    document.teams = {sample_team(2, 2.0), sample_team(1, 1.0)};
    for (const ElementType type : element_types) {
      CellResult cell{};
      cell.type = type;
      cell.bandwidth_bytes_per_s = 50e9;
      cell.samples.bandwidth_bytes_per_s = {50e9};
      cell.rate_relative_iqr = 0;
      cell.executions_relative_iqr = 0.01;
      document.cells.push_back(cell);
    }
    for (const TeamLimits& team : document.teams) rounds.emplace_back(2, team);
  }

  // Another sweep and the round after it, like the last round.
  void add_sweep() {
    ++document.repeats;
    for (auto& team_rounds : rounds) team_rounds.push_back(team_rounds.back());
  }
};

Spread& double_multiply(TeamLimits& team) { return team.types[type_index(ElementType::float64)].multiply; }

// "2 memory", "1 L1", "2 double multiply": the spreads marked disturbed.
std::vector<std::string> disturbed_names(BenchDocument& document) {
  std::vector<std::string> names;
  for (TeamLimits& team : document.teams) {
    for (const ElementType type : element_types) {
      TypeLimits& limits = team.types[type_index(type)];
      const std::pair<const char*, Spread*> figures[] = {
          {"add", &limits.add}, {"multiply", &limits.multiply}, {"mix", &limits.mix}, {"fma", &limits.fma}};
      for (const auto& [name, spread] : figures) {
        if (spread->disturbed) {
          names.push_back(std::to_string(team.threads) + " " + element_type_name(type) + " " + name);
        }
      }
    }
    for (const ReadLimit& read : team.reads) {
      if (read.rate.disturbed) names.push_back(std::to_string(team.threads) + " " + read.level);
    }
  }
  return names;
}

std::vector<std::string> unstable_names(const BenchDocument& document) {
  std::vector<std::string> names;
  for (const CellResult& cell : document.cells) {
    if (cell.unstable) names.push_back(element_type_name(cell.type));
  }
  return names;
}

const std::string pinned_advice = " Run with nothing else running and repeat with --repeat 5.";
const std::string pinned_advice_repeated = " Run with nothing else running and repeat with a larger --repeat.";

TEST(RunDisturbance, FindingsAndMarks) {
  const struct {
    const char* name;
    std::function<void(QuietRun&)> disturb;
    std::vector<std::string> findings;
    std::vector<std::string> disturbed = {};
    std::vector<std::string> unstable = {};
  } cases[] = {
      // The half team's memory read (30 GB/s) is not held to the cells (50).
      {"a quiet run", [](QuietRun&) {}, {}},
      {"a limit 20 % lower after the sweep",
       [](QuietRun& run) { double_multiply(run.rounds[0][1]).best = 80e9; },
       {"On 2 threads, the compute limits look disturbed: the double multiplications changed by 20 % across the "
        "sweep (100.00 Gop/s before, 80.00 after)." +
        pinned_advice}},
      {"a limit 10 % higher after the sweep: at the threshold",
       [](QuietRun& run) { double_multiply(run.rounds[0][0]).best = 90e9; },
       {}},
      {"two limits changed, each across its own sweep",
       [](QuietRun& run) {
         run.add_sweep();
         run.rounds[1][1].types[type_index(ElementType::float32)].add.best = 150e9;  // 25 % across sweep 1
         run.rounds[1][2].types[type_index(ElementType::float32)].add.best = 200e9;  // and back across sweep 2
         double_multiply(run.rounds[1][2]).best = 40e9;                              // 20 % across sweep 2
       },
       {"On 1 thread, the compute limits look disturbed: 2 figures changed by more than 10 % across a sweep, the "
        "most the float additions by 25 % across sweep 1 (200.00 Gop/s before, 150.00 after)." +
        pinned_advice_repeated}},
      {"a cache read whose worst is half its best",
       [](QuietRun& run) { run.document.teams[1].reads[0].rate.worst = 200e9; },
       {"On 1 thread, the cache reads look disturbed: the worst of the L1 read is below 0.60 of the best (200.00 "
        "of 400.00 GB/s), marked disturbed." +
        pinned_advice},
       {"1 L1"}},
      {"a worst of exactly 0.6 of the best",
       [](QuietRun& run) { run.document.teams[1].reads[0].rate.worst = 240e9; },
       {}},
      {"two compute figures spread widely: the lowest is named",
       [](QuietRun& run) {
         run.document.teams[0].types[type_index(ElementType::float32)].fma.worst = 400e9;  // 0.5 of 800
         double_multiply(run.document.teams[0]).worst = 20e9;                             // 0.2 of 100
       },
       {"On 2 threads, the compute limits look disturbed: 2 figures have their worst below 0.60 of their best, the "
        "lowest the double multiplications (20.00 of 100.00 Gop/s), marked disturbed." +
        pinned_advice},
       {"2 float fma", "2 double multiply"}},
      {"the whole team's memory read below the cells",
       [](QuietRun& run) { run.document.cells[1].samples.bandwidth_bytes_per_s = {50e9, 70e9}; },
       {"On 2 threads, the memory read looks disturbed: its best, 60.00 GB/s, is below 0.90 of the 70.00 GB/s "
        "that the run's cells reached, marked disturbed." +
        pinned_advice},
       {"2 memory"}},
      {"the memory read at exactly 0.9 of the cells",
       [](QuietRun& run) { run.document.cells[2].bandwidth_bytes_per_s = 60e9 / 0.9 * (1 - 1e-15); },
       {}},
      {"one kind, three findings: one line",
       [](QuietRun& run) {
         run.document.cells[0].bandwidth_bytes_per_s = 100e9;
         run.rounds[0][1].reads.back().rate.best = 40e9;
         run.document.teams[0].reads.back().rate.worst = 6e9;
       },
       {"On 2 threads, the memory read looks disturbed: the memory read changed by 33 % across the sweep (60.00 "
        "GB/s before, 40.00 after); the worst of the memory read is below 0.15 of the best (6.00 of 60.00 GB/s), "
        "marked disturbed; its best, 60.00 GB/s, is below 0.90 of the 100.00 GB/s that the run's cells reached, "
        "marked disturbed." +
        pinned_advice},
       {"2 memory"}},
      {"failed measurements are no finding",
       [](QuietRun& run) {
         run.document.teams[1].reads[1].rate = {NAN, NAN, NAN};
         run.rounds[1][0].reads[1].rate = {NAN, NAN, NAN};
         run.rounds[1][1].reads[1].rate = {100e9, 100e9, 100e9};
       },
       {}},
      {"cells whose executions spread",
       [](QuietRun& run) {
         run.document.cells[0].executions_relative_iqr = 0.6;
         run.document.cells[1].executions_relative_iqr = 0.5;  // at the threshold
         run.document.cells[2].executions_relative_iqr = 0.9;
       },
       {"2 of 3 cells are unstable, their whole team's executions spreading by more than 50 % (relative "
        "interquartile range): all but double at 0 iterations." +
        pinned_advice},
       {},
       {"float", "int32"}},
      {"a cell whose rates spread over the sweeps",
       [](QuietRun& run) {
         run.add_sweep();
         run.document.cells[1].rate_relative_iqr = 0.12;
       },
       {"1 of 3 cells is unstable, their rates spreading by more than 10 % over the sweeps or their whole team's "
        "executions by more than 50 % within a sweep (relative interquartile range): double at 0 iterations." +
        pinned_advice_repeated},
       {},
       {"double"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuietRun run;
    c.disturb(run);
    const std::vector<std::string> findings = judge_disturbances(&run.document, run.rounds);
    EXPECT_EQ(findings, c.findings);
    EXPECT_EQ(disturbed_names(run.document), c.disturbed);
    EXPECT_EQ(unstable_names(run.document), c.unstable);
  }
}

TEST(RunDisturbance, EachTeamAndKindOnItsOwnLine) {
  QuietRun run;
  double_multiply(run.rounds[0][1]).best = 50e9;
  run.rounds[0][1].reads[0].rate.best = 500e9;
  run.rounds[1][1].reads.back().rate.best = 10e9;
  run.document.cells[0].executions_relative_iqr = 0.6;
  const std::vector<std::string> findings = judge_disturbances(&run.document, run.rounds);
  ASSERT_EQ(findings.size(), 4u);
  EXPECT_EQ(findings[0].rfind("On 2 threads, the compute limits look disturbed: ", 0), 0u) << findings[0];
  EXPECT_EQ(findings[1].rfind("On 2 threads, the cache reads look disturbed: the L1 read changed by 38 %", 0), 0u)
      << findings[1];
  EXPECT_EQ(findings[2].rfind("On 1 thread, the memory read looks disturbed: ", 0), 0u) << findings[2];
  EXPECT_EQ(findings[3].rfind("1 of 3 cells is unstable", 0), 0u) << findings[3];
}

TEST(RunDisturbance, AllCellsUnstableAreNotListed) {
  QuietRun run;
  for (CellResult& cell : run.document.cells) cell.executions_relative_iqr = 0.6;
  EXPECT_EQ(judge_disturbances(&run.document, run.rounds),
            std::vector<std::string>{"All 3 cells are unstable, their whole team's executions spreading by more "
                                     "than 50 % (relative interquartile range)." +
                                     pinned_advice});
}

TEST(RunDisturbance, AdviceToPinOnlyWhenThreadsAreNotPinned) {
  const struct {
    std::optional<std::string> places, bind;
    int repeats;
    const char* advice;
  } cases[] = {
      {std::nullopt, std::nullopt, 1,
       "Run with nothing else running, repeat with --repeat 5 and pin the threads (e.g. OMP_PLACES=cores "
       "OMP_PROC_BIND=close)."},
      {std::nullopt, "FALSE", 3,
       "Run with nothing else running, repeat with a larger --repeat and pin the threads (e.g. OMP_PLACES=cores "
       "OMP_PROC_BIND=close)."},
      {"cores", "false", 1,
       "Run with nothing else running, repeat with --repeat 5 and pin the threads (e.g. OMP_PLACES=cores "
       "OMP_PROC_BIND=close)."},
      {std::nullopt, "spread", 1, "Run with nothing else running and repeat with --repeat 5."},
      {"cores", std::nullopt, 2, "Run with nothing else running and repeat with a larger --repeat."},
  };
  for (const auto& c : cases) {
    MachineDescription machine{};
    machine.omp_places = c.places;
    machine.omp_proc_bind = c.bind;
    EXPECT_EQ(disturbance_advice(c.repeats, machine), c.advice);
  }
}

TEST(RunDisturbance, CellsNamedByTypeInTheReportsOrder) {
  const auto cell = [](ElementType type, uint32_t iters) {
    CellResult result{};
    result.type = type;
    result.compute_iters = iters;
    return result;
  };
  const std::vector<CellResult> cells = {cell(ElementType::float32, 0), cell(ElementType::int32, 1),
                                         cell(ElementType::float32, 1), cell(ElementType::float32, 512),
                                         cell(ElementType::int32, 4)};
  const auto named = [&](std::vector<size_t> indices) {
    std::vector<const CellResult*> chosen;
    for (const size_t i : indices) chosen.push_back(&cells[i]);
    return cells_named(chosen);
  };
  EXPECT_EQ(named({0, 1, 2, 3, 4}), "float at 0, 1 and 512 iterations; int32 at 1 and 4 iterations");
  EXPECT_EQ(named({1}), "int32 at 1 iteration");
  EXPECT_EQ(named({3}), "float at 512 iterations");
  EXPECT_EQ(named({}), "");
}

TEST(RunDisturbance, MostCellsUnstableAreNamedByTheStableOnes) {
  std::vector<CellResult> cells(4);
  const ElementType types[4] = {ElementType::float32, ElementType::float64, ElementType::int32,
                                ElementType::float32};
  for (size_t i = 0; i < cells.size(); ++i) {
    cells[i].type = types[i];
    cells[i].compute_iters = i < 3 ? 0 : 1;
  }
  EXPECT_EQ(unstable_cells_named(cells), "");
  cells[1].unstable = cells[3].unstable = true;  // half of them
  EXPECT_EQ(unstable_cells_named(cells), "float at 1 iteration; double at 0 iterations");
  cells[0].unstable = true;
  EXPECT_EQ(unstable_cells_named(cells), "all but int32 at 0 iterations");
  cells[2].unstable = true;
  EXPECT_EQ(unstable_cells_named(cells), "every cell");
}

}  // namespace
