#include "bench/spread.h"

#include <cmath>

#include "gtest/gtest.h"

namespace {

TEST(Spread, BestIsTheLargestRateAndTheMedianOfEvenCountsIsTheMeanOfTheMiddleTwo) {
  const Spread odd = spread_of({3.0, 9.0, 1.0, 7.0, 5.0});
  EXPECT_EQ(odd.best, 9.0);
  EXPECT_EQ(odd.median, 5.0);
  EXPECT_EQ(odd.worst, 1.0);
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

}  // namespace
