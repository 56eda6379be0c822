// The CSV report: its fixed frame, the result rows and the op counts.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "src/report.h"
#include "src/sweep_counts.h"

namespace {

constexpr uint64_t kUnitBytes = 1024 * 1024 * 8;  // one unit of the size argument
constexpr uint64_t kBytes32Units = 32 * kUnitBytes;

const char kHeader1[] =
    "---------------------------------------------------------- CSV data "
    "----------------------------------------------------------";
const char kHeader2[] =
    "Experiment ID, Single Precision ops,,,,              Double precision ops,,,,"
    "              Integer operations,,, ";
const char kHeader3[] =
    "Compute iters, Flops/byte, ex.time,  GFLOPS, GB/sec, Flops/byte, ex.time,  GFLOPS, GB/sec,"
    " Iops/byte, ex.time,   GIOPS, GB/sec";

const std::vector<size_t> kHeaderCommas = {13, 25, 34, 43, 51, 63, 72, 81, 89, 100, 109, 118};

std::vector<size_t> comma_positions(const std::string& line) {
  std::vector<size_t> positions;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == ',') positions.push_back(i);
  }
  return positions;
}

std::string row(uint32_t compute_iters, uint64_t data_bytes, RowTimes times) {
  std::ostringstream out;
  print_result_row(out, compute_iters, data_bytes, times);
  return out.str();
}

// The text of one field as the row prints it, for values that fit.
std::string fixed3(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

TEST(CsvFrameTest, HeaderIsThreeExactLines) {
  std::ostringstream out;
  print_csv_header(out);
  EXPECT_EQ(std::string(kHeader1) + "\n" + kHeader2 + "\n" + kHeader3 + "\n", out.str());

  EXPECT_EQ(126u, std::string(kHeader1).size());
  EXPECT_EQ(113u, std::string(kHeader2).size());
  EXPECT_EQ(126u, std::string(kHeader3).size());
  EXPECT_EQ(std::string(58, '-') + " CSV data " + std::string(58, '-'), kHeader1);
  EXPECT_EQ(kHeaderCommas, comma_positions(kHeader3));
}

TEST(CsvFrameTest, HeaderLine2HasThirteenFieldsWithLabelsOverEachGroup) {
  std::vector<std::string> fields;
  std::stringstream line(kHeader2);
  for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
  // getline drops nothing here: the line ends in a blank, not a comma.
  ASSERT_EQ(13u, fields.size());
  EXPECT_EQ("Experiment ID", fields[0]);
  EXPECT_EQ(" Single Precision ops", fields[1]);
  EXPECT_EQ(std::string(14, ' ') + "Double precision ops", fields[5]);
  EXPECT_EQ(std::string(14, ' ') + "Integer operations", fields[9]);
  EXPECT_EQ(" ", fields[12]);
  for (int empty : {2, 3, 4, 6, 7, 8, 10, 11}) EXPECT_EQ("", fields[empty]) << "field " << empty + 1;
}

TEST(CsvFrameTest, ClosingRuleIs126Hyphens) {
  std::ostringstream out;
  print_closing_rule(out);
  EXPECT_EQ(std::string(126, '-') + "\n", out.str());
}

TEST(ResultRowTest, ReproducesWorkedExample) {
  // 32 x 1024^2 doubles and made-up best times, single, double and integer.
  std::ostringstream out;
  print_result_row(out, 0, kBytes32Units, {21.694, 21.917, 22.102});
  print_result_row(out, 16, kBytes32Units, {23.127, 45.802, 27.513});
  print_result_row(out, 512, kBytes32Units, {530.644, 1061.903, 2210.417});
  EXPECT_EQ(
      "            0,      0.250,   21.69,    3.09,  12.37,      0.125,   21.92,    1.53,  12.25,"
      "     0.250,   22.10,    3.04,  12.15\n"
      "           16,      8.250,   23.13,   95.76,  11.61,      4.125,   45.80,   24.18,   5.86,"
      "     8.250,   27.51,   80.49,   9.76\n"
      "          512,    256.250,  530.64,  129.63,   0.51,    128.125, 1061.90,   32.39,   0.25,"
      "   256.250, 2210.42,   31.12,   0.12\n",
      out.str());
}

TEST(ResultRowTest, LeavesStreamInFixedNotationWithTwoDecimals) {
  std::ostringstream out;
  print_result_row(out, 1, kBytes32Units, {1.0, 1.0, 1.0});
  out.str("");
  out << 0.5 << '|' << 7;
  EXPECT_EQ("0.50|7", out.str());
}

// For every count and array size, a row whose values fit is as long as the
// header line above it, has its commas under the header's commas, and its
// ops per byte depend on the count only.
TEST(ResultRowTest, FittingRowsAlignWithHeaderAndOpsPerByteDependOnCountOnly) {
  for (const uint64_t units : {uint64_t{1}, uint64_t{32}, uint64_t{4096}}) {
    for (const uint32_t n : sweep_counts) {
      SCOPED_TRACE("compute_iters " + std::to_string(n) + ", " + std::to_string(units) + " units");
      std::string line = row(n, units * kUnitBytes, {1000.0, 1000.0, 1000.0});
      ASSERT_EQ('\n', line.back());
      line.pop_back();
      EXPECT_EQ(126u, line.size());
      EXPECT_EQ(kHeaderCommas, comma_positions(line));

      char first_field[16];
      std::snprintf(first_field, sizeof first_field, "%4u", n);
      EXPECT_EQ(std::string(9, ' ') + first_field, line.substr(0, 13));

      const std::string single = fixed3((2.0 * n + 1) / 4);
      const std::string dbl = fixed3((2.0 * n + 1) / 8);
      // Fields 2, 6 and 10 end at the commas 25, 63 and 100.
      EXPECT_EQ(single, line.substr(25 - single.size(), single.size()));
      EXPECT_EQ(dbl, line.substr(63 - dbl.size(), dbl.size()));
      EXPECT_EQ(single, line.substr(100 - single.size(), single.size()));
    }
  }
}

// Values wider than their field are printed in full; the rest of the row
// moves right by the excess.
TEST(ResultRowTest, WideValuesPushTheRowRightAndAreNeverCut) {
  struct Case {
    const char* what;
    RowTimes times;
    std::string expected;
  };
  const Case cases[] = {
      {"a time of 123456 ms in a width-8 field",
       {123456.0, 21.917, 22.102},
       "            0,      0.250,123456.00,    0.00,   0.00,      0.125,   21.92,    1.53,  12.25,"
       "     0.250,   22.10,    3.04,  12.15\n"},
      {"a bandwidth of 268435.46 GB/sec in a width-7 field",
       {21.694, 21.917, 0.001},
       "            0,      0.250,   21.69,    3.09,  12.37,      0.125,   21.92,    1.53,  12.25,"
       "     0.250,    0.00,67108.86,268435.46\n"},
      {"a time of 0 ms makes rate and bandwidth infinite",
       {0.0, 21.917, 22.102},
       "            0,      0.250,    0.00,     inf,    inf,      0.125,   21.92,    1.53,  12.25,"
       "     0.250,   22.10,    3.04,  12.15\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, row(0, kBytes32Units, c.times)) << c.what;
  }
}

TEST(OpCountTest, TellingValues) {
  struct Case {
    uint64_t n;
    uint64_t compute_iters;
    uint64_t expected;
  };
  // Views of 32 x 1024^2 doubles: 2^26 floats and 2^25 doubles; the last row
  // is the float view of 4096 units, 2^33 elements.
  const Case cases[] = {
      {67108864, 0, 67108863},          {33554432, 0, 33554431},
      {67108864, 1, 201326591},         {33554432, 1, 100663295},
      {67108864, 16, 2214592511},       {33554432, 16, 1107296255},
      {67108864, 512, 68786585599},     {33554432, 512, 34393292799},
      {8589934592, 512, 8804682956799},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, op_count(c.n, c.compute_iters))
        << "n " << c.n << ", compute_iters " << c.compute_iters;
  }
}

}  // namespace
