#include "bench/spread.h"

#include <cmath>

#include "gtest/gtest.h"

namespace {

TEST(Spread, BestIsTheLargestRateAndTheMedianOfEvenCountsIsTheMeanOfTheMiddleTwo) {
  const Spread odd = spread_of({3.0, 9.0, 1.0, 7.0, 5.0});
  EXPECT_EQ(odd.best, 9.0);
  EXPECT_EQ(odd.median, 5.0);
  EXPECT_EQ(odd.worst, 1.0);
  EXPECT_FALSE(odd.disturbed);
  const Spread even = spread_of({4.0, 1.0, 8.0, 2.0});
  EXPECT_EQ(even.median, 3.0);
}

TEST(Spread, FailedMeasurementsAreLeftOut) {
  const Spread some = spread_of({NAN, 2.0, NAN, 4.0});
  EXPECT_EQ(some.best, 4.0);
  EXPECT_EQ(some.median, 3.0);
  EXPECT_EQ(some.worst, 2.0);
  const Spread none = spread_of({NAN, NAN});
  EXPECT_TRUE(std::isnan(none.best) && std::isnan(none.median) && std::isnan(none.worst));
  EXPECT_TRUE(std::isnan(spread_of({}).best));
}

TEST(Quantile, LinearBetweenTheNearestRanks) {
  const std::vector<double> sorted = {10, 20, 40, 80};
  const struct {
    double p;
    double expected;
  } cases[] = {
      {0, 10}, {1, 80}, {0.5, 30},  // the middle two's mean
      {0.25, 17.5},                 // position 0.75: between 10 and 20
      {0.75, 50},                   // position 2.25: between 40 and 80
      {1.0 / 3, 20},                // exactly a rank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p);
    EXPECT_DOUBLE_EQ(quantile_of_sorted(sorted, c.p), c.expected);
  }
  EXPECT_EQ(quantile_of_sorted({7}, 0.25), 7);
}

TEST(RelativeIqr, InterquartileRangeOverTheMedian) {
  const struct {
    std::vector<double> samples;
    double expected;
  } cases[] = {
      {{5}, 0},                      // one sample has no spread
      {{3, 3, 3, 3}, 0},
      {{1, 2}, 0.5 / 1.5},           // 1.25 to 1.75 around 1.5
      {{4, 1, 3, 2}, 1.5 / 2.5},     // unsorted: 1.75 to 3.25 around 2.5
      {{1, 2, 3, 4, 5}, 2.0 / 3.0},  // 2 to 4 around 3
      {{NAN, 1, NAN, 2}, 0.5 / 1.5},
      // One wild sample of 19 moves neither quartile.
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 50}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.samples));
    EXPECT_DOUBLE_EQ(relative_iqr(c.samples), c.expected);
  }
  EXPECT_TRUE(std::isnan(relative_iqr({})));
  EXPECT_TRUE(std::isnan(relative_iqr({NAN})));
}

}  // namespace
