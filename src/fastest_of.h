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

// The trial: a round that warms the caches and the threads, then rounds
// judged, each implementation once per round (in turn forwards and
// backwards), each by its quickest execution. Judged rounds: at least
// fastest_of_least_rounds, and on until each implementation has run
// fastest_of_least_judged_time in all, but at most fastest_of_most_rounds.
// Zen 5 class, a 64 MB array on 2 threads: two rounds of 0.6 ms executions
// picked the slower kernel, 10 % behind, in four runs of five.
inline constexpr int fastest_of_least_rounds = 3;
inline constexpr int fastest_of_most_rounds = 20;
inline constexpr std::chrono::milliseconds fastest_of_least_judged_time{10};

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
    const auto run_each = [&](int round, auto&& timed) {
      for (size_t n = 0; n < count; ++n) {
        const size_t i = round % 2 == 0 ? n : count - 1 - n;
        const auto start = Clock::now();
        run(i, std::index_sequence_for<Workloads...>());
        timed(i, Clock::now() - start);
      }
    };
    const int caller_team = omp_get_max_threads();
    omp_set_num_threads(trial_team_);
    run_each(1, [](size_t, typename Clock::duration) {});
    std::array<typename Clock::duration, count> quickest{}, total{};
    for (int round = 0; round < fastest_of_most_rounds; ++round) {
      run_each(round, [&](size_t i, typename Clock::duration time) {
        if (round == 0 || time < quickest[i]) quickest[i] = time;
        total[i] += time;
      });
      if (round + 1 < fastest_of_least_rounds) continue;
      bool enough = true;
      for (const auto time : total) enough = enough && time >= fastest_of_least_judged_time;
      if (enough) break;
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
