// A rank's record survives the trip to rank 0 exactly, and bytes that are
// not a whole record are refused rather than misread.

#include <cmath>
#include <limits>
#include <string>

#include "cluster/rank_record.h"
#include "gtest/gtest.h"

namespace {

Spread spread(double best) { return {best, best * 0.9, best * 0.8}; }

RankRecord sample_record() {
  RankRecord record;
  record.rank = 7;
  record.host = "node-07.example";
  record.threads = 16;
  record.allowed_cpus = 8;
  record.array_bytes = uint64_t{64} << 30;
  record.logical_cpus = 32;
  record.memory_nodes = 2;
  record.cpu_model = "A processor, with \"quotes\"\nand a newline";
  for (const int threads : {16, 8}) {
    TeamLimits team{};
    team.threads = threads;
    for (int type = 0; type < 3; ++type) {
      team.types[type] = {spread(1e11 * (type + 1)), spread(2e11), spread(3e11 + threads), spread(4e11)};
    }
    team.types[2].fma = {std::nan(""), std::nan(""), std::nan("")};
    team.reads = {{"L1", 24576, 24576, spread(5e12)}, {"memory", record.array_bytes, uint64_t{4} << 30, spread(9e10)}};
    record.teams.push_back(team);
  }
  for (int cell = 0; cell < 78; ++cell) record.own_cell_ms.push_back(0.01 * cell + 1.0 / 3.0);
  record.document_json = "{\n  \"format\": \"korvanta-bench 1\"\n}\n";
  record.warnings = {"one", ""};
  return record;
}

void expect_same_spread(const Spread& a, const Spread& b) {
  for (const auto& [x, y] : {std::pair{a.best, b.best}, {a.median, b.median}, {a.worst, b.worst}}) {
    if (std::isnan(x)) {
      EXPECT_TRUE(std::isnan(y));
    } else {
      EXPECT_EQ(x, y);
    }
  }
}

TEST(RankRecord, RoundTripKeepsEveryFigureExactly) {
  const RankRecord sent = sample_record();
  const RankRecord got = decode_rank_record(encode_rank_record(sent));
  EXPECT_EQ(got.rank, sent.rank);
  EXPECT_EQ(got.host, sent.host);
  EXPECT_EQ(got.threads, sent.threads);
  EXPECT_EQ(got.allowed_cpus, sent.allowed_cpus);
  EXPECT_EQ(got.array_bytes, sent.array_bytes);
  EXPECT_EQ(got.logical_cpus, sent.logical_cpus);
  EXPECT_EQ(got.memory_nodes, sent.memory_nodes);
  EXPECT_EQ(got.cpu_model, sent.cpu_model);
  ASSERT_EQ(got.teams.size(), 2u);
  for (size_t t = 0; t < 2; ++t) {
    EXPECT_EQ(got.teams[t].threads, sent.teams[t].threads);
    for (int type = 0; type < 3; ++type) {
      expect_same_spread(got.teams[t].types[type].add, sent.teams[t].types[type].add);
      expect_same_spread(got.teams[t].types[type].multiply, sent.teams[t].types[type].multiply);
      expect_same_spread(got.teams[t].types[type].mix, sent.teams[t].types[type].mix);
      expect_same_spread(got.teams[t].types[type].fma, sent.teams[t].types[type].fma);
    }
    ASSERT_EQ(got.teams[t].reads.size(), 2u);
    for (size_t r = 0; r < 2; ++r) {
      EXPECT_EQ(got.teams[t].reads[r].level, sent.teams[t].reads[r].level);
      EXPECT_EQ(got.teams[t].reads[r].working_set_bytes, sent.teams[t].reads[r].working_set_bytes);
      EXPECT_EQ(got.teams[t].reads[r].bytes_per_thread, sent.teams[t].reads[r].bytes_per_thread);
      expect_same_spread(got.teams[t].reads[r].rate, sent.teams[t].reads[r].rate);
    }
  }
  EXPECT_EQ(got.own_cell_ms, sent.own_cell_ms);
  EXPECT_EQ(got.document_json, sent.document_json);
  EXPECT_EQ(got.warnings, sent.warnings);
}

TEST(RankRecord, NoProcessorNameIsNotAnEmptyName) {
  RankRecord sent = sample_record();
  sent.cpu_model.reset();
  EXPECT_FALSE(decode_rank_record(encode_rank_record(sent)).cpu_model.has_value());
  sent.cpu_model = "";
  EXPECT_EQ(decode_rank_record(encode_rank_record(sent)).cpu_model, std::optional<std::string>(""));
}

TEST(RankRecord, BytesThatAreNoWholeRecordAreRefused) {
  const std::string bytes = encode_rank_record(sample_record());
  // Cut anywhere: at every length short of the whole, decoding must throw,
  // never read past the end or return a record.
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_THROW(decode_rank_record(bytes.substr(0, length)), RecordFormatError) << length;
  }
  EXPECT_THROW(decode_rank_record(bytes + "x"), RecordFormatError);
  std::string unknown = bytes;
  unknown[0] ^= 1;
  EXPECT_THROW(decode_rank_record(unknown), RecordFormatError);
  // A count far beyond the bytes left (here the host name's length).
  std::string huge = bytes;
  huge[8 + 7] = '\x7f';
  EXPECT_THROW(decode_rank_record(huge), RecordFormatError);
}

}  // namespace
