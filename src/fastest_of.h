// A workload with several implementations that compute the same thing: at
// its first execution it times each in turn on a given team and from then on
// runs the fastest. Which kernel is fastest can depend on where the data sits
// (cache or memory) and on the team, which only a run can tell.
#pragma once

#include <omp.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <tuple>
#include <utility>

// Rounds of the trial: each implementation once per round, in order, judged
// by its quickest. Two: the first round also warms the caches, the second
// judges every implementation on the same footing.
inline constexpr int fastest_of_trial_rounds = 2;

template <class Clock, class... Workloads>
class FastestOf {
 public:
  explicit FastestOf(int trial_team, Workloads... workloads) : workloads_(workloads...), trial_team_(trial_team) {}

  // The first execution runs the trial (on trial_team threads, the caller's
  // team restored afterwards) and then the chosen implementation once more.
  void operator()() {
    if (!chosen_) choose();
    run(chosen_index_, std::index_sequence_for<Workloads...>());
  }

  // After the first execution: the implementation that runs, by its place
  // among the constructor's; ties go to the earlier.
  size_t chosen_index() const { return chosen_index_; }
  bool chosen() const { return chosen_; }

 private:
  template <size_t... I>
  void run(size_t which, std::index_sequence<I...>) {
    ((which == I ? std::get<I>(workloads_)() : void()), ...);
  }

  void choose() {
    constexpr size_t count = sizeof...(Workloads);
    const int caller_team = omp_get_max_threads();
    omp_set_num_threads(trial_team_);
    std::array<typename Clock::duration, count> quickest{};
    for (int round = 0; round < fastest_of_trial_rounds; ++round) {
      for (size_t i = 0; i < count; ++i) {
        const auto start = Clock::now();
        run(i, std::index_sequence_for<Workloads...>());
        const auto time = Clock::now() - start;
        if (round == 0 || time < quickest[i]) quickest[i] = time;
      }
    }
    omp_set_num_threads(caller_team);
    chosen_index_ = 0;
    for (size_t i = 1; i < count; ++i) {
      if (quickest[i] < quickest[chosen_index_]) chosen_index_ = i;
    }
    chosen_ = true;
  }

  std::tuple<Workloads...> workloads_;
  int trial_team_;
  bool chosen_ = false;
  size_t chosen_index_ = 0;
};

// The steady clock's FastestOf, its types deduced.
template <class... Workloads>
FastestOf<std::chrono::steady_clock, Workloads...> fastest_of(int trial_team, Workloads... workloads) {
  return FastestOf<std::chrono::steady_clock, Workloads...>(trial_team, workloads...);
}
