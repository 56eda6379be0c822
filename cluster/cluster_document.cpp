#include "cluster/cluster_document.h"

#include <charconv>
#include <cstdio>
#include <set>
#include <utility>

#include "bench/bench_json.h"
#include "bench/cell_evaluation.h"
#include "bench/working_set_sweep.h"
#include "bench/sweep_report.h"

std::vector<ReportRow> report_rows(const std::vector<uint32_t>& row_iters, uint64_t array_bytes,
                                   const std::vector<double>& cell_ms) {
  std::vector<ReportRow> rows;
  for (size_t row = 0; row < row_iters.size(); ++row) {
    const RowTimes times{cell_ms[3 * row], cell_ms[3 * row + 1], cell_ms[3 * row + 2]};
    rows.push_back(report_row(row_iters[row], array_bytes, times));
  }
  return rows;
}

BenchDocument sweep_document(const std::string& version, const MachineDescription& machine, uint64_t array_bytes,
                             const std::vector<TeamLimits>& teams, const std::vector<ReportRow>& rows,
                             double wall_seconds, std::vector<std::string> warnings) {
  BenchDocument document{};
  document.version = version;
  document.machine = machine;
  document.array_bytes = array_bytes;
  // No working-set sweep on a cluster: by the cache the system reports.
  document.array_served_by_cache = array_served_by_cache(array_bytes, nullptr, machine.caches, machine.logical_cpus);
  document.teams = teams;
  SweepEvaluation evaluation = evaluate_sweep(rows, array_bytes, teams);
  document.memory_roof_bytes_per_s = evaluation.memory_roof_bytes_per_s;
  document.cells = std::move(evaluation.cells);
  document.summary = evaluation.summary;
  document.sweep = {wall_seconds, evaluation.attainable_ideal_seconds, evaluation.harness_attainable_ideal_seconds};
  warnings.insert(warnings.end(), evaluation.warnings.begin(), evaluation.warnings.end());
  document.warnings = std::move(warnings);
  return document;
}

MachineDescription whole_machine(const MachineDescription& rank0, const std::vector<RankRecord>& records) {
  MachineDescription whole = rank0;
  whole.threads = 0;
  whole.logical_cpus = 0;
  whole.memory_nodes = 0;
  std::set<std::string> hosts;
  for (const RankRecord& record : records) {
    whole.threads += record.threads;
    if (record.cpu_model != records.front().cpu_model) whole.cpu_model.reset();
    if (!hosts.insert(record.host).second) continue;
    whole.logical_cpus += record.logical_cpus;
    whole.memory_nodes += record.memory_nodes;
  }
  return whole;
}

namespace {

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string number(double value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);  // shortest exact form
  return std::string(digits, result.ptr);
}

// `document` (an object as bench_json writes it, two spaces per level, ended
// by a newline) with `members` in front of its own, every line indented by
// `indent` more.
std::string nested(const std::string& document, const std::string& members, const std::string& indent) {
  std::string body = document.substr(1);  // after the opening brace
  if (!body.empty() && body.back() == '\n') body.pop_back();
  std::string text = "{" + members + body;
  std::string out;
  for (const char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

}  // namespace

std::string cluster_json(const BenchDocument& whole, const std::vector<RankRecord>& records,
                         const std::vector<SlowRank>& slow, double threshold) {
  std::string text = bench_json(whole);
  // Open the whole's object again after its last member.
  text.erase(text.rfind('}'));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  text += ",\n  \"slow_rank_threshold\": " + number(threshold) + ",\n  \"slow_ranks\": [";
  for (size_t s = 0; s < slow.size(); ++s) {
    text += std::string(s == 0 ? "" : ",") + "\n    {\"rank\": " + std::to_string(slow[s].rank) +
            ", \"host\": " + quoted(slow[s].host) + ", \"cells\": [";
    for (size_t c = 0; c < slow[s].cells.size(); ++c) {
      const CellName& cell = slow[s].cells[c];
      text += std::string(c == 0 ? "" : ", ") + "{\"type\": " + quoted(element_type_name(cell.type)) +
              ", \"compute_iters\": " + std::to_string(cell.compute_iters) + "}";
    }
    text += "]}";
  }
  text += slow.empty() ? "],\n  \"ranks\": [" : "\n  ],\n  \"ranks\": [";
  for (size_t r = 0; r < records.size(); ++r) {
    const RankRecord& record = records[r];
    const std::string members = "\n  \"rank\": " + std::to_string(record.rank) + ",\n  \"host\": " +
                                quoted(record.host) + ",\n  \"threads\": " + std::to_string(record.threads) +
                                ",\n  \"allowed_cpus\": " +
                                (record.allowed_cpus > 0 ? std::to_string(record.allowed_cpus) : "null") + ",";
    text += std::string(r == 0 ? "" : ",") + "\n    " + nested(record.document_json, members, "    ");
  }
  text += records.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return text;
}
