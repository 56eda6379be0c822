// The text output of a made-up run.
#include "bench/text_output.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/bench/sample_document.h"

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool has_line(const std::string& text, const std::string& line) {
  for (const std::string& l : lines_of(text)) {
    if (l == line) return true;
  }
  return false;
}

TEST(TextOutput, MachineDescription) {
  const std::string text = machine_text(sample_document());
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_EQ(lines.size(), 7u + 1 + sweep_row_count) << text;
  EXPECT_EQ(lines[0], "korvanta-bench (v0.04-0-g0000000)");
  EXPECT_EQ(lines[1], "Processor: Test CPU \"quoted\" \\ and\ttabbed, with 2 logical CPUs and 1 memory node.");
  EXPECT_EQ(lines[2], "Its L1 data cache holds 48 KiB for each logical CPU (from sysfs).");
  EXPECT_EQ(lines[3], "Its L2 unified cache holds 1 MiB for each logical CPU (from CPUID leaf 0x80000006).");
  EXPECT_EQ(lines[4],
            "The kernels run on the AVX-512 SIMD target with 2 OpenMP threads (OMP_PLACES not set, OMP_PROC_BIND "
            "\"close\").");
  EXPECT_EQ(lines[5], "Its kernel tuning: most_fused_additions 7, keep_rounds_loop 0.");
  EXPECT_EQ(lines[6], "Built with GCC 12.2.0; the working array holds 64 MiB.");
  // Then every count's three plans, their zero fields left out.
  EXPECT_EQ(lines[7].rfind("The kernel of each cell: ", 0), 0u) << lines[7];
  EXPECT_EQ(lines[8],
            "    0 | float short x1 merged rows1024 kernels4 | double short x1 merged rows1024 kernels4 | int32 short "
            "x1 kernels4");
  EXPECT_EQ(lines[8 + 9], "   20 | float long x7 lanes8 rows1024 | double long x7 lanes8 rows1024 | int32 long x7 lanes8");
}

TEST(TextOutput, LimitsOfBothTeamsWithDashesForWhatWasNotMeasured) {
  const std::string text = limits_text(sample_document());
  EXPECT_TRUE(has_line(text, "On 2 threads, best / median / worst over the measurements before and after the sweep:"));
  EXPECT_TRUE(has_line(text, "On 1 thread, best / median / worst over the measurements before and after the sweep:"));
  // Whole team: float additions at 400, 380 and 320 G per second.
  EXPECT_NE(text.find("  float   400.00 / 380.00 / 320.00"), std::string::npos) << text;
  size_t int_lines = 0, dashed_l2 = 0;
  for (const std::string& line : lines_of(text)) {
    if (line.rfind("  int32", 0) == 0) {
      ++int_lines;
      EXPECT_EQ(line.back(), '-') << line;
    }
    if (line.rfind("  L2      -", 0) == 0) ++dashed_l2;
  }
  EXPECT_EQ(int_lines, 2u);
  EXPECT_EQ(dashed_l2, 1u);  // the half team's failed measurement
  EXPECT_NE(text.find("  memory  60.00 / 57.00 / 48.00"), std::string::npos) << text;
}

TEST(TextOutput, ShufflesTimingAndTheWayTheArrayWasRead) {
  BenchDocument document = sample_document();
  std::string text = limits_text(document);
  // float and double only: int32 has no transposes.
  EXPECT_TRUE(has_line(text, "  float   200.00 / 190.00 / 160.00    360.00 / 342.00 / 288.00")) << text;
  EXPECT_TRUE(has_line(text, "  double  50.00 / 47.50 / 40.00       90.00 / 85.50 / 72.00")) << text;
  EXPECT_NE(text.find("with additions (the best of 0.2, 0.5 and 1 shuffles per addition)"), std::string::npos)
      << text;
  EXPECT_TRUE(has_line(text, "  Each compute figure: 19 runs of 40 ms in each of 2 rounds, timed by the wall clock."));
  EXPECT_TRUE(has_line(text, "  Each compute figure: 9 runs of 40 ms in each of 2 rounds, timed by the wall clock."));
  EXPECT_TRUE(has_line(text,
                       "  memory  60.00 / 57.00 / 48.00 *     GB/s, reading the working array (tiles+nta:1024, the "
                       "best of 2 ways)"))
      << text;
  // One way of reading only: its name alone.
  document.teams[0].reads.back().array_reads.resize(1);
  document.teams[0].reads.back().array_read = "plain";
  text = limits_text(document);
  EXPECT_NE(text.find("GB/s, reading the working array (plain)\n"), std::string::npos) << text;
}

TEST(TextOutput, TheArraysReadAgainstTheBestWalk) {
  BenchDocument document = sample_document();
  document.cells[7].bandwidth_bytes_per_s = 70e9;  // double at 2 iterations
  const std::string text = cells_text(document);
  EXPECT_TRUE(has_line(
      text, "The array's read reached 60.00 GB/s, the walks at most 70.00 GB/s (double at 2 iterations)."))
      << text;
  EXPECT_NE(text.find("shf = shuffles, a+s = additions with shuffles"), std::string::npos);
}

TEST(TextOutput, WorkingSetSweepCurvePlateausAndWhereMemoryStarts) {
  const BenchDocument document = sample_document();
  const WorkingSetSweep& sweep = *document.working_set_sweep;
  const std::string text = working_set_text(sweep);
  // A line per size, then the plateaus, where memory starts and the threads.
  EXPECT_TRUE(has_line(text, "  48 KiB     400.00 / 396.00 / 388.00")) << text;
  EXPECT_NE(text.find("Plateaus, within 5 % (the reads' own noise): L1 48 KiB - 88 KiB at 400.0 GB/s; L2 "),
            std::string::npos)
      << text;
  const uint64_t from_mib = (*sweep.memory_from_bytes + (1 << 20) - 1) >> 20;
  EXPECT_TRUE(has_line(text, "memory from " + std::to_string(from_mib) +
                                 " MiB (the system reports 2 MiB of last-level cache in all)."))
      << text;
  EXPECT_NE(text.find("by threads, best GB/s: 1 thread 30.0, 2 threads 60.0."), std::string::npos) << text;

  WorkingSetSweep unsettled = sweep;
  unsettled.memory_from_bytes.reset();
  EXPECT_EQ(working_set_text(unsettled).find("memory from"), std::string::npos);
  EXPECT_NE(working_set_text(unsettled).find("memory not found up to 65.9 MiB"), std::string::npos)
      << working_set_text(unsettled);
}

TEST(TextOutput, TheRoofOfAnArrayServedByCacheIsNotCalledTheMemoryRoof) {
  BenchDocument document = sample_document();
  EXPECT_NE(cells_text(document).find("The memory roof of this run is 67.11 GB/s"), std::string::npos);
  document.array_served_by_cache = true;
  const std::string text = cells_text(document);
  EXPECT_EQ(text.find("memory roof"), std::string::npos) << text;
  EXPECT_NE(text.find("The roof of this run, the cache-served read of this 64 MiB array, is 67.11 GB/s"),
            std::string::npos)
      << text;
}

TEST(TextOutput, OneTableRowPerIterationCountWithThreeCells) {
  const BenchDocument document = sample_document();
  const std::vector<std::string> lines = lines_of(cells_text(document));
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    if (line.size() > 6 && line[5] == ' ' && line[6] == '|' && line.find("iters") == std::string::npos) {
      rows.push_back(line);
    }
  }
  ASSERT_EQ(rows.size(), sweep_row_count);
  for (size_t i = 0; i < sweep_row_count; ++i) {
    EXPECT_EQ(std::stoul(rows[i].substr(0, 5)), sweep_counts[i]);
    EXPECT_EQ(std::count(rows[i].begin(), rows[i].end(), '|'), 3) << rows[i];
  }
  // float at 0 iterations sets the memory roof: both efficiencies 1.
  EXPECT_NE(rows[0].find("  1.000   1.000 mem"), std::string::npos) << rows[0];
}

TEST(TextOutput, SummarySentences) {
  BenchDocument document = sample_document();
  std::string text = summary_text(document);
  EXPECT_NE(text.find("The lowest roofline efficiency is "), std::string::npos);
  EXPECT_NE(text.find("The sweep took 26.20 s; 29 executions of every cell at the attainable time of all 2 threads"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("19 timed executions of every cell on 2 threads and 9 timed plus 1 untimed on 1 thread;"),
            std::string::npos)
      << text;
  document.teams.resize(1);
  document.teams[0].threads = 1;
  text = summary_text(document);
  EXPECT_NE(text.find("20 executions of every cell on 1 thread, 1 of them untimed;"), std::string::npos) << text;
}

TEST(TextOutput, DisturbedLimitsAreMarked) {
  // The sample's whole team reads memory at 60 GB/s, below 0.9 of its cells' 67.11.
  BenchDocument document = sample_document();
  std::string text = limits_text(document);
  EXPECT_TRUE(has_line(text, "  memory  60.00 / 57.00 / 48.00 *     GB/s, reading the working array (tiles+nta:1024, the best of 2 ways)")) << text;
  EXPECT_TRUE(has_line(text, "  memory  30.00 / 28.50 / 24.00       GB/s, reading the working array (tiles+nta:1024, the best of 2 ways)")) << text;
  EXPECT_TRUE(has_line(text, "  * disturbed, not the machine's limit (see the warnings below)")) << text;
  document.teams[0].reads.back().rate.disturbed = false;
  text = limits_text(document);
  EXPECT_EQ(text.find('*'), std::string::npos) << text;
}

TEST(TextOutput, OneSweepHasNoSpreadColumnOrLine) {
  const BenchDocument document = sample_document(1);
  EXPECT_EQ(cells_text(document).find("iqr"), std::string::npos);
  EXPECT_EQ(summary_text(document).find("Over the"), std::string::npos);
  EXPECT_NE(limits_text(document).find("before and after the sweep:"), std::string::npos);
}

TEST(TextOutput, RepeatedSweepsShowTheirSpreadAndUnstableCells) {
  const BenchDocument document = sample_document(2);
  EXPECT_TRUE(has_line(limits_text(document),
                       "On 2 threads, best / median / worst over the measurements before, between and after the 2 "
                       "sweeps:"));
  const std::vector<std::string> lines = lines_of(cells_text(document));
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    if (line.size() > 6 && line[5] == ' ' && line[6] == '|' && line.find("iters") == std::string::npos) {
      rows.push_back(line);
    }
  }
  ASSERT_EQ(rows.size(), 26u);
  // Float at 4 iterations: rates of 107.85 and 81.34 G per second, 94.59 at
  // the median (of 94.595), 14.0 % apart.
  EXPECT_EQ(rows[4].substr(0, 23), "    4 |    94.59   14.0") << rows[4];
  EXPECT_EQ(rows[0].substr(0, 23), "    0 |    16.61    1.0") << rows[0];
  const std::string summary = summary_text(document);
  EXPECT_NE(summary.find("The 2 sweeps took at the median 26.70 s;"), std::string::npos) << summary;
  EXPECT_TRUE(has_line(summary,
                       "Over the 2 sweeps the cells' rates spread by 1.0 % at the median (relative interquartile "
                       "range); 2 of 78 cells are unstable: float at 4 iterations; double at 8 iterations."))
      << summary;
  BenchDocument quiet = document, busy = document;
  for (CellResult& cell : quiet.cells) cell.unstable = false;
  for (CellResult& cell : busy.cells) cell.unstable = true;
  EXPECT_NE(summary_text(quiet).find("range); no cell is unstable.\n"), std::string::npos);
  EXPECT_NE(summary_text(busy).find("range); all 78 cells are unstable.\n"), std::string::npos);
}

TEST(TextOutput, WarningsOnePerLine) {
  EXPECT_EQ(warnings_text({"First.", "Second."}), "Warning: First.\nWarning: Second.\n");
  EXPECT_EQ(warnings_text({}), "");
}

}  // namespace
