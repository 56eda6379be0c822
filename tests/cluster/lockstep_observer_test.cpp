// The lockstep observer under the real timing harness: a scripted clock
// gives this rank's time of every execution, a scripted link gives the other
// ranks' times, and the harness must keep the slowest rank's time of each
// execution while the observer keeps this rank's own best.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cluster/lockstep_observer.h"
#include "gtest/gtest.h"
#include "src/timing_harness.h"
#include "tests/unit/scripted_clock.h"

namespace {

// This rank's executions: execution 0 is the untimed one.
struct OwnExecutions {
  std::vector<double> ms;  // per execution
  size_t done = 0;

  void operator()() {
    ScriptedClock::ticks += static_cast<int64_t>(ms.at(done++) * 1e6);
  }
};

struct Workload {
  OwnExecutions* own;
  void operator()() const { (*own)(); }
};

// The other ranks, in one: their slowest time per timed execution, and the
// order of the steps asked of them.
class ScriptedLink : public LockstepLink {
 public:
  std::vector<double> others_ms;  // per timed execution
  std::vector<double> seen_ms;    // what this rank handed over
  std::string steps;              // "b" per barrier, "s" per slowest

  void barrier() override { steps += 'b'; }
  double slowest(double milliseconds) override {
    steps += 's';
    seen_ms.push_back(milliseconds);
    const double other = others_ms.at(seen_ms.size() - 1);
    return milliseconds > other ? milliseconds : other;
  }
};

// The untimed execution's time, then `timed` times of `ms`.
std::vector<double> flat(size_t timed, double ms) { return std::vector<double>(timed + 1, ms); }

double run_cell(LockstepObserver& observer, OwnExecutions& own, int threads) {
  set_execution_observer(&observer);
  const double best = benchmark_omp<Workload, ScriptedClock>(Workload{&own}, threads);
  set_execution_observer(nullptr);
  return best;
}

TEST(LockstepObserver, CellTimeIsTheBestOfTheSlowestRanksTimesAndOwnTimeIsOwnBest) {
  for (const int threads : {1, 2}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const size_t timed = threads == 1 ? 19 : 28;
    ScriptedLink link;
    link.others_ms = std::vector<double>(timed, 6.0);
    link.others_ms[7] = 3.0;  // the others' quickest execution
    OwnExecutions own{flat(timed, 5.0)};
    own.ms[1 + 3] = 2.0;  // this rank's quickest: not the cell's time, the others were slow then
    LockstepObserver observer(link);

    const double best = run_cell(observer, own, threads);

    // Execution 7: this rank 5 ms, the others 3 ms: the slowest took 5 ms,
    // the least of any execution's slowest.
    EXPECT_EQ(best, 5.0);
    ASSERT_EQ(observer.cells().size(), 1u);
    EXPECT_EQ(observer.cells()[0].lockstep_ms, 5.0);
    EXPECT_EQ(observer.cells()[0].own_ms, 2.0);
    // A barrier before every execution, the untimed one too; the slowest
    // asked for right after each timed one.
    std::string expected = "b";
    for (size_t i = 0; i < timed; ++i) expected += "bs";
    EXPECT_EQ(link.steps, expected);
  }
}

TEST(LockstepObserver, EachCellStartsItsOwnTimesAfresh) {
  ScriptedLink link;
  link.others_ms = std::vector<double>(2 * 19, 1.0);
  LockstepObserver observer(link);
  OwnExecutions first{flat(19, 4.0)};
  first.ms[1] = 1.5;
  OwnExecutions second{flat(19, 3.0)};
  run_cell(observer, first, 1);
  run_cell(observer, second, 1);
  ASSERT_EQ(observer.cells().size(), 2u);
  EXPECT_EQ(observer.cells()[0].own_ms, 1.5);
  EXPECT_EQ(observer.cells()[0].lockstep_ms, 1.5);
  // The first cell's 1.5 ms must not carry over.
  EXPECT_EQ(observer.cells()[1].own_ms, 3.0);
  EXPECT_EQ(observer.cells()[1].lockstep_ms, 3.0);
}

TEST(LockstepObserver, SlowedRankHandsOverAndKeepsItsMultipliedTimes) {
  ScriptedLink link;
  link.others_ms = std::vector<double>(19, 5.0);
  LockstepObserver observer(link, 4.0);
  OwnExecutions own{flat(19, 2.0)};
  const double best = run_cell(observer, own, 1);
  EXPECT_EQ(link.seen_ms, std::vector<double>(19, 8.0));
  EXPECT_EQ(best, 8.0);
  EXPECT_EQ(observer.cells()[0].own_ms, 8.0);
}

}  // namespace
