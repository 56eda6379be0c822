// A test fixture for code that sets OpenMP team sizes: teams are exactly the
// requested size while a test runs, and the caller's team size comes back
// after it.
#pragma once

#include <omp.h>

#include "gtest/gtest.h"

class ExactTeamTest : public testing::Test {
 protected:
  void SetUp() override {
    omp_set_dynamic(0);
    saved_threads_ = omp_get_max_threads();
  }
  void TearDown() override { omp_set_num_threads(saved_threads_); }

 private:
  int saved_threads_ = 1;
};
