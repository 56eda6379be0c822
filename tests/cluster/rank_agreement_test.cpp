// What the ranks must agree on, and the one line that rank 0 prints when
// they do not.

#include <string>
#include <vector>

#include "cluster/node_memory.h"
#include "cluster/rank_agreement.h"
#include "gtest/gtest.h"

namespace {

RankIdentity rank_on(const std::string& host, const std::string& version = "v0.04-1-gabcdef0",
                     const std::string& target = "AVX-512", int threads = 4) {
  return {host, version, target, threads};
}

TEST(RankListText, RunsOfConsecutiveRanks) {
  EXPECT_EQ(rank_list_text({}), "");
  EXPECT_EQ(rank_list_text({3}), "3");
  EXPECT_EQ(rank_list_text({0, 1}), "0-1");
  EXPECT_EQ(rank_list_text({0, 1, 2, 5, 7, 8}), "0-2, 5, 7-8");
}

TEST(IdentityRefusal, AlikeRanksAgree) {
  EXPECT_EQ(identity_refusal({rank_on("a")}), "");
  EXPECT_EQ(identity_refusal({rank_on("a"), rank_on("a"), rank_on("b")}), "");
  // Thread counts may differ as long as every rank has more than one.
  EXPECT_EQ(identity_refusal({rank_on("a", "v", "AVX2", 2), rank_on("b", "v", "AVX2", 64)}), "");
  EXPECT_EQ(identity_refusal({rank_on("a", "v", "AVX2", 1), rank_on("b", "v", "AVX2", 1)}), "");
}

TEST(IdentityRefusal, NamesEveryGroupWithItsRanksAndNodes) {
  struct Case {
    const char* what;
    std::vector<RankIdentity> ranks;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"another build on one node",
       {rank_on("a"), rank_on("a"), rank_on("b", "v0.04-2-g1234567"), rank_on("c")},
       "the ranks run different builds: version v0.04-1-gabcdef0 on ranks 0-1, 3 (nodes a, c); "
       "version v0.04-2-g1234567 on rank 2 (node b); run one build on every rank"},
      {"another SIMD target",
       {rank_on("a"), rank_on("b", "v0.04-1-gabcdef0", "AVX2")},
       "the ranks run on different SIMD targets: AVX-512 on rank 0 (node a); AVX2 on rank 1 (node b); "
       "set KORVANTA_SIMD to one target on every rank"},
      {"a rank of one thread among larger ones",
       {rank_on("a"), rank_on("a", "v0.04-1-gabcdef0", "AVX-512", 1)},
       "ranks of one thread and ranks of several cannot run in lockstep (the harness times one thread 19 "
       "times a cell, more threads 28 times): several threads on rank 0 (node a); 1 thread on rank 1 (node a); "
       "set OMP_NUM_THREADS alike"},
      // The build is named first: with another build nothing else is comparable.
      {"another build and another target",
       {rank_on("a"), rank_on("b", "v2", "AVX2", 1)},
       "the ranks run different builds: version v0.04-1-gabcdef0 on rank 0 (node a); version v2 on rank 1 "
       "(node b); run one build on every rank"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(identity_refusal(c.ranks), c.refusal);
  }
}

TEST(AgreedRefusal, FirstRefusingRankSpeaksForAll) {
  const std::vector<std::string> hosts = {"a", "a", "b", "c"};
  EXPECT_EQ(agreed_refusal({"", "", "", ""}, hosts), "");
  EXPECT_EQ(agreed_refusal({"", "", "no room", ""}, hosts), "no room (rank 2 on b; 1 of 4 ranks refused)");
  EXPECT_EQ(agreed_refusal({"", "too big", "no room", "too big"}, hosts),
            "too big (rank 1 on a; 3 of 4 ranks refused)");
  EXPECT_EQ(agreed_refusal({"x"}, {"solo"}), "x (rank 0 on solo; 1 of 1 ranks refused)");
}

TEST(NodeMemoryRefusal, ArraysOfOneNodeMustFitItTogether) {
  const MemoryLimit available{12 * 1024 * 1024, true};
  const uint64_t one_unit = doubles_per_unit;  // 8MB
  EXPECT_EQ(node_memory_refusal("a", 1, one_unit, available), "");
  EXPECT_EQ(node_memory_refusal("a", 2, 2 * one_unit, available),
            "Cannot allocate 16MB of working memory for the 2 ranks on a together (12MB available)");
  const MemoryLimit physical{16 * 1024 * 1024, false};
  EXPECT_EQ(node_memory_refusal("b", 2, 2 * one_unit, physical), "");
  EXPECT_EQ(node_memory_refusal("b", 3, 3 * one_unit, physical),
            "Cannot allocate 24MB of working memory for the 3 ranks on b together (16MB of physical memory)");
}

}  // namespace
