#include "cluster/rank_record.h"

#include <cstring>
#include <type_traits>

namespace {

class Writer {
 public:
  std::string bytes;

  template <class T>
  void put(T value) {
    static_assert(std::is_arithmetic_v<T>);
    char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.append(raw, sizeof(T));
  }
  void put(const std::string& text) {
    put<uint64_t>(text.size());
    bytes += text;
  }
  void put(const Spread& spread) {
    put(spread.best);
    put(spread.median);
    put(spread.worst);
  }
};

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}

  template <class T>
  T get() {
    static_assert(std::is_arithmetic_v<T>);
    T value;
    std::memcpy(&value, take(sizeof(T)), sizeof(T));
    return value;
  }
  std::string text() {
    const uint64_t size = get<uint64_t>();
    if (size > bytes_.size()) throw RecordFormatError("a rank's record is cut short");
    return std::string(take(size), size);
  }
  Spread spread() {
    Spread spread{};
    spread.best = get<double>();
    spread.median = get<double>();
    spread.worst = get<double>();
    return spread;
  }
  // A count of entries that follow, each at least `smallest` bytes.
  uint64_t count(uint64_t smallest) {
    const uint64_t n = get<uint64_t>();
    if (n > (bytes_.size() - at_) / smallest) throw RecordFormatError("a rank's record is cut short");
    return n;
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  const std::string& bytes_;
  uint64_t at_ = 0;

  const char* take(uint64_t size) {
    if (size > bytes_.size() - at_) throw RecordFormatError("a rank's record is cut short");
    const char* start = bytes_.data() + at_;
    at_ += size;
    return start;
  }
};

constexpr uint32_t record_mark = 0x6b726b31;  // "krk1"

}  // namespace

std::string encode_rank_record(const RankRecord& record) {
  Writer out;
  out.put(record_mark);
  out.put<int32_t>(record.rank);
  out.put(record.host);
  out.put<int32_t>(record.threads);
  out.put<int32_t>(record.allowed_cpus);
  out.put(record.array_bytes);
  out.put<int32_t>(record.logical_cpus);
  out.put<int32_t>(record.memory_nodes);
  out.put<uint8_t>(record.cpu_model ? 1 : 0);
  out.put(record.cpu_model.value_or(""));
  out.put<uint64_t>(record.teams.size());
  for (const TeamLimits& team : record.teams) {
    out.put<int32_t>(team.threads);
    for (const TypeLimits& type : team.types) {
      out.put(type.add);
      out.put(type.multiply);
      out.put(type.mix);
      out.put(type.fma);
    }
    out.put<uint64_t>(team.reads.size());
    for (const ReadLimit& read : team.reads) {
      out.put(read.level);
      out.put(read.working_set_bytes);
      out.put(read.bytes_per_thread);
      out.put(read.rate);
    }
  }
  out.put<uint64_t>(record.own_cell_ms.size());
  for (const double ms : record.own_cell_ms) out.put(ms);
  out.put(record.document_json);
  out.put<uint64_t>(record.warnings.size());
  for (const std::string& warning : record.warnings) out.put(warning);
  return out.bytes;
}

RankRecord decode_rank_record(const std::string& bytes) {
  Reader in(bytes);
  if (in.get<uint32_t>() != record_mark) throw RecordFormatError("a rank's record has no known layout");
  RankRecord record;
  record.rank = in.get<int32_t>();
  record.host = in.text();
  record.threads = in.get<int32_t>();
  record.allowed_cpus = in.get<int32_t>();
  record.array_bytes = in.get<uint64_t>();
  record.logical_cpus = in.get<int32_t>();
  record.memory_nodes = in.get<int32_t>();
  const bool has_model = in.get<uint8_t>() != 0;
  std::string model = in.text();
  if (has_model) record.cpu_model = std::move(model);
  const uint64_t team_count = in.count(4);
  for (uint64_t t = 0; t < team_count; ++t) {
    TeamLimits team{};
    team.threads = in.get<int32_t>();
    for (TypeLimits& type : team.types) {
      type.add = in.spread();
      type.multiply = in.spread();
      type.mix = in.spread();
      type.fma = in.spread();
    }
    const uint64_t read_count = in.count(8);
    for (uint64_t r = 0; r < read_count; ++r) {
      ReadLimit read;
      read.level = in.text();
      read.working_set_bytes = in.get<uint64_t>();
      read.bytes_per_thread = in.get<uint64_t>();
      read.rate = in.spread();
      team.reads.push_back(std::move(read));
    }
    record.teams.push_back(std::move(team));
  }
  const uint64_t cell_count = in.count(sizeof(double));
  for (uint64_t c = 0; c < cell_count; ++c) record.own_cell_ms.push_back(in.get<double>());
  record.document_json = in.text();
  const uint64_t warning_count = in.count(8);
  for (uint64_t w = 0; w < warning_count; ++w) record.warnings.push_back(in.text());
  if (!in.done()) throw RecordFormatError("a rank's record has bytes left over");
  return record;
}
