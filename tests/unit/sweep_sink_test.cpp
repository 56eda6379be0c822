// The sweep's sink: what it is handed, in which order, and korvanta-cpu's
// report as its CSV sink prints it. The harness's observer scripts every
// cell's times, so that the rows are known in advance.
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hwy/aligned_allocator.h"
#include "src/kernels_cpu.h"
#include "src/report.h"
#include "src/sweep_counts.h"
#include "src/sweep_sink.h"
#include "src/timing_harness.h"

namespace {

constexpr uint64_t element_count = 1024 * 1024;  // the smallest working array
constexpr uint64_t data_bytes = element_count * sizeof(double);

// The best time of the cell-th cell of the sweep, in its report's order.
double scripted_best_ms(size_t cell) { return 0.5 + 0.125 * static_cast<double>(cell); }

RowTimes scripted_row(size_t row) {
  return {scripted_best_ms(3 * row), scripted_best_ms(3 * row + 1), scripted_best_ms(3 * row + 2)};
}

// Keeps the cell's scripted time as the best, every later execution slower.
class ScriptedTimes : public ExecutionObserver {
 public:
  ScriptedTimes() { set_execution_observer(this); }
  ~ScriptedTimes() override { set_execution_observer(nullptr); }
  double timed_execution(double /*milliseconds*/) override {
    return scripted_best_ms(cells_done_) + 0.25 * static_cast<double>(executions_++);
  }
  void series_done(const std::vector<double>& /*times*/, double /*best*/) override {
    ++cells_done_;
    executions_ = 0;
  }
  size_t cells_done() const { return cells_done_; }

 private:
  size_t cells_done_ = 0;
  int executions_ = 0;
};

struct Event {
  char kind;  // 'b'egin, 'r'ow, 'e'nd
  uint32_t compute_iters;
  uint64_t data_bytes;
  RowTimes times;
  size_t cells_done;  // cells timed when the sink was handed it
};

class RecordingSink : public SweepSink {
 public:
  explicit RecordingSink(const ScriptedTimes& observer) : observer_(observer) {}
  void begin() override { events.push_back({'b', 0, 0, {}, observer_.cells_done()}); }
  void row(uint32_t compute_iters, uint64_t bytes, const RowTimes& times) override {
    events.push_back({'r', compute_iters, bytes, times, observer_.cells_done()});
  }
  void end() override { events.push_back({'e', 0, 0, {}, observer_.cells_done()}); }
  std::vector<Event> events;

 private:
  const ScriptedTimes& observer_;
};

TEST(RunSweep, EveryRowInSweepOrderAsSoonAsItsCellsAreTimed) {
  const auto array = hwy::AllocateAligned<double>(element_count);
  ASSERT_TRUE(array);
  const ScriptedTimes observer;
  RecordingSink sink(observer);
  run_sweep(array.get(), element_count, sink);

  const std::vector<Event>& events = sink.events;
  ASSERT_EQ(events.size(), sweep_row_count + 2);
  EXPECT_EQ(events.front().kind, 'b');
  EXPECT_EQ(events.front().cells_done, 0u);
  EXPECT_EQ(events.back().kind, 'e');
  EXPECT_EQ(events.back().cells_done, 3 * sweep_row_count);
  for (size_t row = 0; row < sweep_row_count; ++row) {
    const Event& event = events[1 + row];
    SCOPED_TRACE("row " + std::to_string(row));
    EXPECT_EQ(event.kind, 'r');
    EXPECT_EQ(event.compute_iters, sweep_counts[row]);
    EXPECT_EQ(event.data_bytes, data_bytes);
    EXPECT_EQ(event.cells_done, 3 * (row + 1));
    const RowTimes expected = scripted_row(row);
    EXPECT_EQ(event.times.single_ms, expected.single_ms);
    EXPECT_EQ(event.times.double_ms, expected.double_ms);
    EXPECT_EQ(event.times.integer_ms, expected.integer_ms);
  }
}

// What korvanta-cpu prints to standard output for the scripted times: the
// header, the 26 rows and the closing rule, and nothing else.
TEST(KorvantaCpu, PrintsTheReportOfItsCsvSink) {
  std::ostringstream expected;
  print_csv_header(expected);
  for (size_t row = 0; row < sweep_row_count; ++row) {
    print_result_row(expected, sweep_counts[row], data_bytes, scripted_row(row));
  }
  print_closing_rule(expected);

  const auto array = hwy::AllocateAligned<double>(element_count);
  ASSERT_TRUE(array);
  std::ostringstream printed;
  {
    const ScriptedTimes observer;
    std::streambuf* const console = std::cout.rdbuf(printed.rdbuf());
    korvantaCPU(array.get(), element_count);
    std::cout.rdbuf(console);
  }
  EXPECT_EQ(printed.str(), expected.str());
}

}  // namespace
