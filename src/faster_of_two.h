// A workload with two implementations that compute the same thing: at its
// first execution it times both, alternately, on a given team and from then
// on runs the faster. Which kernel is faster can depend on where the data
// sits (cache or memory) and on the team, which only a run can tell.
#pragma once

#include <omp.h>

#include <chrono>

// Executions of each implementation in the trial, alternating, first one
// first; each is judged by its quickest. Two: the first execution of the first
// also warms the caches, the second is judged on the same footing.
inline constexpr int faster_of_two_trial_rounds = 2;

template <class First, class Second, class Clock = std::chrono::steady_clock>
class FasterOfTwo {
 public:
  FasterOfTwo(First first, Second second, int trial_team) : first_(first), second_(second), trial_team_(trial_team) {}

  // The first execution runs the trial (on trial_team threads, the caller's
  // team restored afterwards) and then the chosen implementation once more.
  void operator()() {
    if (!chosen_) choose();
    if (first_chosen_) {
      first_();
    } else {
      second_();
    }
  }

  // After the first execution: whether the first implementation runs; ties
  // go to it.
  bool first_chosen() const { return first_chosen_; }
  bool chosen() const { return chosen_; }

 private:
  template <class Workload>
  static typename Clock::duration time_of(Workload& workload) {
    const auto start = Clock::now();
    workload();
    return Clock::now() - start;
  }

  void choose() {
    const int caller_team = omp_get_max_threads();
    omp_set_num_threads(trial_team_);
    auto first_best = time_of(first_);
    auto second_best = time_of(second_);
    for (int round = 1; round < faster_of_two_trial_rounds; ++round) {
      const auto first_time = time_of(first_);
      const auto second_time = time_of(second_);
      if (first_time < first_best) first_best = first_time;
      if (second_time < second_best) second_best = second_time;
    }
    omp_set_num_threads(caller_team);
    first_chosen_ = first_best <= second_best;
    chosen_ = true;
  }

  First first_;
  Second second_;
  int trial_team_;
  bool chosen_ = false;
  bool first_chosen_ = true;
};
