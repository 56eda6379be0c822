// The ranks of the job, through MPI: the few collective steps that
// korvanta-cluster takes, each called by every rank in the same order, on
// the main thread only.
#pragma once

#include <mpi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cluster/lockstep_observer.h"

class MpiWorld : public LockstepLink {
 public:
  // Starts MPI for a program whose OpenMP threads never call it.
  MpiWorld(int* argc, char*** argv);
  ~MpiWorld() override;
  MpiWorld(const MpiWorld&) = delete;
  MpiWorld& operator=(const MpiWorld&) = delete;

  int rank() const { return rank_; }
  int size() const { return size_; }
  const std::string& host() const { return host_; }

  void barrier() override;
  double slowest(double milliseconds) override;

  // Whether `value` holds on any rank.
  bool any(bool value);
  uint64_t sum(uint64_t value);
  // Rank 0's value, on every rank.
  int from_rank0(int value);
  // Every rank's text on rank 0, in rank order; empty on the others.
  std::vector<std::string> gather(const std::string& text);

  // The ranks on this rank's node (those that share its memory).
  int node_ranks() const { return node_size_; }
  uint64_t node_sum(uint64_t value);
  uint64_t node_min(uint64_t value);

  // Ends every rank of the job at once, the job's exit status `status`.
  [[noreturn]] void abort(int status);

 private:
  int rank_ = 0;
  int size_ = 1;
  std::string host_;
  int node_size_ = 1;
  MPI_Comm node_comm_ = MPI_COMM_NULL;  // the ranks of this node
};
