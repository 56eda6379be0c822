// The working-set sweep over recorded curves instead of the machine: where
// it stops, the plateaus and where memory starts, the warnings that follow
// from them and the size --size auto takes.
#include "bench/working_set_sweep.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bench/auto_array_size.h"
#include "gtest/gtest.h"

namespace {

constexpr uint64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;
constexpr double GB = 1e9;

// A curve: the whole team's rate at a working set, on a team of threads.
struct Step {
  uint64_t up_to_bytes;  // the rate holds below this size
  double rate;
};

// Rates of a staircase of levels, each repetition off by a relative noise
// drawn from [-noise, 0] (a disturbance only ever slows a read down).
class RecordedCurve {
 public:
  RecordedCurve(std::vector<Step> steps, double noise = 0.01, double memory_per_thread = 0)
      : steps_(std::move(steps)), noise_(noise), memory_per_thread_(memory_per_thread) {}

  WorkingSetRead reader() {
    return [this](uint64_t bytes, int threads) {
      sizes.push_back(bytes);
      double rate = steps_.back().rate;
      for (const Step& step : steps_) {
        if (bytes < step.up_to_bytes) {
          rate = step.rate;
          break;
        }
      }
      if (memory_per_thread_ > 0 && bytes >= steps_[steps_.size() - 2].up_to_bytes) {
        rate = std::fmin(rate, memory_per_thread_ * threads);
      }
      std::uniform_real_distribution<double> off(-noise_, 0.0);
      std::vector<double> rates;
      for (int i = 0; i < WorkingSetSweepConstants::repetitions; ++i) rates.push_back(rate * (1 + off(random_)));
      return rates;
    };
  }

  std::vector<uint64_t> sizes;  // every size read, in order

 private:
  std::vector<Step> steps_;
  double noise_;
  double memory_per_thread_;
  std::mt19937_64 random_{42};
};

// 15 threads; the system reports per thread a 48 KiB L1 and a 1 MiB L2, and
// one 32 MiB L3 for all.
const std::vector<CacheLevel> reported = {{1, "data", 48 * KiB, 1, "sysfs"},
                                          {2, "unified", 1 * MiB, 1, "sysfs"},
                                          {3, "unified", 32 * MiB, 15, "sysfs"}};
constexpr int cpus = 15;

WorkingSetBounds bounds(uint64_t cap_bytes = 16 * GiB) {
  return {cpus, 4 * KiB, 24 * KiB, 32 * MiB, cap_bytes};
}

const Plateau* named(const WorkingSetSweep& sweep, const std::string& name) {
  for (const Plateau& plateau : sweep.plateaus) {
    if (plateau.name == name) return &plateau;
  }
  return nullptr;
}

TEST(WorkingSetSizes, GrowByAtMostHalfInWholeGranulesPerThread) {
  for (const int threads : {1, 2, 15, 64}) {
    // From two granules a thread on, the smallest first size.
    uint64_t bytes = static_cast<uint64_t>(threads) * 8 * KiB;
    for (int step = 0; step < 60; ++step) {
      const uint64_t next = next_working_set(bytes, threads, 4 * KiB);
      ASSERT_GT(next, bytes);
      ASSERT_LE(static_cast<double>(next), 1.5 * static_cast<double>(bytes)) << threads << " threads at " << bytes;
      ASSERT_EQ(next % (static_cast<uint64_t>(threads) * 4 * KiB), 0u);
      bytes = next;
    }
  }
}

TEST(WorkingSetSweep, ThreeLevelsAsReportedThenMemory) {
  RecordedCurve curve({{720 * KiB, 7600 * GB}, {15 * MiB, 2800 * GB}, {32 * MiB, 1500 * GB}, {0, 240 * GB}});
  const WorkingSetSweep sweep = sweep_working_sets(bounds(), reported, cpus, curve.reader());
  ASSERT_TRUE(sweep.settled);
  EXPECT_FALSE(sweep.stopped_at_cap);
  ASSERT_TRUE(sweep.memory_from_bytes);
  // The first size on memory's level, and no size of a cache counted in.
  EXPECT_GE(*sweep.memory_from_bytes, 32 * MiB);
  EXPECT_LE(*sweep.memory_from_bytes, 48 * MiB);
  // Past 16 times the reported last level before stopping.
  EXPECT_GE(sweep.points.back().bytes, 16 * 32 * MiB);
  std::vector<std::string> names;
  for (const Plateau& plateau : sweep.plateaus) names.push_back(plateau.name);
  EXPECT_EQ(names, (std::vector<std::string>{"L1", "L2", "L3", "memory"}));
  EXPECT_NEAR(named(sweep, "L2")->read_bytes_per_s, 2800 * GB, 0.02 * 2800 * GB);
  EXPECT_NEAR(named(sweep, "memory")->read_bytes_per_s, 240 * GB, 0.02 * 240 * GB);
  EXPECT_TRUE(named(sweep, "memory")->memory);
  // Memory's read on 1, 2, 4, 8 and the whole team, at the largest size.
  ASSERT_EQ(sweep.memory_by_threads.size(), 5u);
  EXPECT_EQ(sweep.memory_by_threads.back().threads, cpus);
  EXPECT_EQ(sweep.memory_by_threads_bytes, sweep.points.back().bytes);
  EXPECT_TRUE(sweep_warnings(sweep).empty());
}

TEST(WorkingSetSweep, OneCacheLevel) {
  const std::vector<CacheLevel> one = {{2, "unified", 4 * MiB, 2, "sysfs"}};
  RecordedCurve curve({{4 * MiB, 400 * GB}, {0, 20 * GB}});
  const WorkingSetBounds two{2, 4 * KiB, 16 * KiB, 4 * MiB, 16 * GiB};
  const WorkingSetSweep sweep = sweep_working_sets(two, one, 2, curve.reader());
  ASSERT_TRUE(sweep.memory_from_bytes);
  EXPECT_GE(*sweep.memory_from_bytes, 4 * MiB);
  EXPECT_LT(*sweep.memory_from_bytes, 6 * MiB);
  ASSERT_EQ(sweep.plateaus.size(), 2u);
  EXPECT_EQ(sweep.plateaus[0].name, "L2");
  EXPECT_EQ(sweep.plateaus[1].name, "memory");
  EXPECT_GE(sweep.points.back().bytes, 64 * MiB);
}

// A guest whose vCPUs reach far more cache than sysfs says: 1.3 TB/s up to
// 64 MB, a slow fall to about 1 GB, memory at 350 GB/s from there (the
// curve measured on a Zen 5 class guest of 15 vCPUs).
TEST(WorkingSetSweep, GuestWhoseCacheIsFarLargerThanReported) {
  RecordedCurve curve({{720 * KiB, 7600 * GB},
                       {15 * MiB, 2800 * GB},
                       {64 * MiB, 1285 * GB},
                       {128 * MiB, 1114 * GB},
                       {256 * MiB, 721 * GB},
                       {512 * MiB, 509 * GB},
                       {768 * MiB, 420 * GB},
                       {1 * GiB, 380 * GB},
                       {0, 350 * GB}});
  const WorkingSetSweep sweep = sweep_working_sets(bounds(), reported, cpus, curve.reader());
  ASSERT_TRUE(sweep.memory_from_bytes);
  EXPECT_GE(*sweep.memory_from_bytes, 768 * MiB);
  EXPECT_LE(*sweep.memory_from_bytes, 1536 * MiB);
  ASSERT_NE(named(sweep, "beyond L3"), nullptr);  // the plateau at 1.3 TB/s
  EXPECT_NEAR(named(sweep, "beyond L3")->read_bytes_per_s, 1285 * GB, 0.02 * 1285 * GB);
  // Twice where memory starts, in whole units of 8 MiB.
  const AutoArraySize chosen = choose_auto_array_size(sweep, {64 * GiB, true});
  EXPECT_EQ(chosen.units, (2 * *sweep.memory_from_bytes + 8 * MiB - 1) / (8 * MiB));
  EXPECT_NE(chosen.reason.find("twice"), std::string::npos);
}

TEST(WorkingSetSweep, NoisyCurveStillFindsMemory) {
  // Each read up to 12 % slow: the tolerance grows with the measured noise,
  // and the disturbed reads of memory do not push its start out.
  RecordedCurve curve({{720 * KiB, 7600 * GB}, {15 * MiB, 2800 * GB}, {96 * MiB, 1400 * GB}, {0, 240 * GB}}, 0.12);
  const WorkingSetSweep sweep = sweep_working_sets(bounds(), reported, cpus, curve.reader());
  EXPECT_GT(sweep.tolerance, WorkingSetSweepConstants::least_tolerance);
  ASSERT_TRUE(sweep.memory_from_bytes);
  EXPECT_GE(*sweep.memory_from_bytes, 96 * MiB);
  EXPECT_LE(*sweep.memory_from_bytes, 144 * MiB);
}

TEST(WorkingSetSweep, CurveThatNeverSettlesStopsAtTheCap) {
  // 10 % slower at every step, on and on.
  std::vector<Step> falling;
  double rate = 8000 * GB;
  for (uint64_t bytes = 512 * KiB; bytes < 64 * GiB; bytes = bytes * 3 / 2) {
    falling.push_back({bytes, rate});
    rate *= 0.88;
  }
  falling.push_back({0, rate});
  RecordedCurve curve(falling);
  const WorkingSetSweep sweep = sweep_working_sets(bounds(1 * GiB), reported, cpus, curve.reader());
  EXPECT_TRUE(sweep.stopped_at_cap);
  EXPECT_FALSE(sweep.settled);
  EXPECT_FALSE(sweep.memory_from_bytes);
  for (const uint64_t bytes : curve.sizes) EXPECT_LE(bytes, 1 * GiB);
  for (const Plateau& plateau : sweep.plateaus) EXPECT_FALSE(plateau.memory);
  const std::vector<std::string> warnings = sweep_warnings(sweep);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("still falling"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("the most that the memory available allows"), std::string::npos) << warnings[0];
  // --size auto then takes twice the largest size read, and says why.
  const AutoArraySize chosen = choose_auto_array_size(sweep, {64 * GiB, true});
  EXPECT_GE(chosen.units * 8 * MiB, 2 * sweep.points.back().bytes);
  EXPECT_NE(chosen.reason.find("not found"), std::string::npos) << chosen.reason;
}

TEST(WorkingSetSweep, FlatCurveBelowSixteenTimesTheReportedCacheIsNotMemory) {
  // The cap comes before the reported cache is passed 16 times: a flat
  // stretch there may be one more level.
  RecordedCurve curve({{720 * KiB, 7600 * GB}, {0, 2800 * GB}});
  const WorkingSetSweep sweep = sweep_working_sets(bounds(256 * MiB), reported, cpus, curve.reader());
  EXPECT_TRUE(sweep.settled);
  EXPECT_TRUE(sweep.stopped_at_cap);
  EXPECT_FALSE(sweep.memory_from_bytes);
  ASSERT_EQ(sweep_warnings(sweep).size(), 1u);
  EXPECT_NE(sweep_warnings(sweep)[0].find("before 16 times"), std::string::npos) << sweep_warnings(sweep)[0];
}

TEST(WorkingSetSweep, ReadThatFailsEndsTheSweep) {
  const WorkingSetRead failing = [](uint64_t, int) {
    return std::vector<double>(WorkingSetSweepConstants::repetitions, std::nan(""));
  };
  const WorkingSetSweep sweep = sweep_working_sets(bounds(), reported, cpus, failing);
  EXPECT_TRUE(sweep.points.empty());
  EXPECT_TRUE(sweep.stopped_at_cap);
  EXPECT_TRUE(sweep.memory_by_threads.empty());
  ASSERT_EQ(sweep_warnings(sweep).size(), 1u);
}

TEST(MemoryPlateau, ADisturbedReadOfMemoryIsNoCache) {
  // A low point among memory's does not move memory's start past it; a high
  // one does.
  const auto points = [](std::vector<double> gb) {
    std::vector<WorkingSetPoint> list;
    uint64_t bytes = 64 * MiB;
    for (const double rate : gb) {
      list.push_back({bytes, {rate * GB, rate * GB, rate * GB}});
      bytes *= 2;
    }
    return list;
  };
  const std::optional<MemoryPlateau> low = memory_plateau(points({900, 300, 200, 300, 300}), 0.05);
  ASSERT_TRUE(low);
  EXPECT_EQ(low->from_bytes, 128 * MiB);
  const std::optional<MemoryPlateau> high = memory_plateau(points({900, 300, 360, 300, 300}), 0.05);
  ASSERT_TRUE(high);
  EXPECT_EQ(high->from_bytes, 512 * MiB);
}

// Whether the array is named as partly served by cache, and by what rule.
TEST(CacheServedWarning, FromTheSweepElseFromTheReportedCache) {
  WorkingSetSweep found;
  found.points = {{512 * MiB, {400 * GB, 400 * GB, 400 * GB}}, {1 * GiB, {350 * GB, 350 * GB, 350 * GB}},
                  {2 * GiB, {350 * GB, 350 * GB, 350 * GB}}};
  found.settled = true;
  found.memory_from_bytes = 1 * GiB;
  WorkingSetSweep unsettled = found;
  unsettled.settled = false;
  unsettled.memory_from_bytes.reset();
  const std::vector<CacheLevel> big_l3 = {{3, "unified", 1 * GiB, 15, "sysfs"}};
  struct Case {
    const char* what;
    uint64_t array_bytes;
    const WorkingSetSweep* sweep;
    std::vector<CacheLevel> caches;
    const char* says;  // nullptr: no warning
  };
  const Case cases[] = {
      {"below memory's start", 256 * MiB, &found, reported, "below the 1 GiB from which the working-set sweep"},
      {"at memory's start", 1 * GiB, &found, reported, nullptr},
      // Under 4 times the reported cache, yet measured on memory's plateau.
      {"the sweep outranks sysfs", 2 * GiB, &found, big_l3, nullptr},
      {"unsettled, below the largest size", 1 * GiB, &unsettled, reported, "still falling"},
      {"unsettled, past the largest size", 4 * GiB, &unsettled, reported, nullptr},
      {"no sweep: sysfs, and it says so", 64 * MiB, nullptr, reported, "no working-set sweep was measured"},
      {"no sweep, large enough", 128 * MiB, nullptr, reported, nullptr},
      {"no sweep, nothing known", 1 * MiB, nullptr, {}, nullptr},
  };
  for (const Case& c : cases) {
    const std::string warning = cache_served_warning(c.array_bytes, c.sweep, c.caches, cpus);
    EXPECT_EQ(array_served_by_cache(c.array_bytes, c.sweep, c.caches, cpus), c.says != nullptr) << c.what;
    if (c.says == nullptr) {
      EXPECT_EQ(warning, "") << c.what;
    } else {
      EXPECT_NE(warning.find("the array is partly served by cache"), std::string::npos) << c.what << ": " << warning;
      EXPECT_NE(warning.find(c.says), std::string::npos) << c.what << ": " << warning;
    }
  }
  // Two groups of CPUs sharing an L3 hold twice as much.
  const std::vector<CacheLevel> shared_by_8 = {{3, "unified", 32 * MiB, 8, "sysfs"}};
  EXPECT_TRUE(array_served_by_cache(128 * MiB, nullptr, shared_by_8, 16));
  EXPECT_FALSE(array_served_by_cache(128 * MiB, nullptr, shared_by_8, 8));
}

TEST(AutoArraySize, TwiceMemorysStartWithinTheMemoryAvailable) {
  WorkingSetSweep sweep;
  sweep.points = {{1 * GiB, {350 * GB, 350 * GB, 350 * GB}}};
  sweep.memory_from_bytes = 1 * GiB + 1;  // not a whole unit: rounded up
  const AutoArraySize roomy = choose_auto_array_size(sweep, {64 * GiB, true});
  EXPECT_EQ(roomy.units, 257u);
  // Twice does not fit, once does: the most that fits.
  const AutoArraySize tight = choose_auto_array_size(sweep, {1536 * MiB, true});
  EXPECT_EQ(tight.units, 192u);
  EXPECT_NE(tight.reason.find("the most that the memory available holds"), std::string::npos) << tight.reason;
  // Not even memory's start fits: the size wanted, which the request refuses.
  const AutoArraySize none = choose_auto_array_size(sweep, {512 * MiB, true});
  EXPECT_EQ(none.units, 257u);
  EXPECT_FALSE(fits_memory_limit(none.units * doubles_per_unit, {512 * MiB, true}));
}

}  // namespace
