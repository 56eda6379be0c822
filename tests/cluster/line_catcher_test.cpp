// The stream buffer that hands out the sweep's lines as they are flushed.

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cluster/line_catcher.h"
#include "gtest/gtest.h"

namespace {

TEST(LineCatcher, EachLineAsSoonAsItIsFlushed) {
  std::vector<std::string> lines;
  LineCatcher catcher([&](const std::string& line) { lines.push_back(line); });
  std::ostream out(&catcher);
  out << "first" << std::endl;
  EXPECT_EQ(lines, std::vector<std::string>{"first"});
  // Unflushed text waits; a line completed later comes whole.
  out << "sec";
  EXPECT_EQ(lines.size(), 1u);
  out << "ond\nthird\nfour" << std::flush;
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third"}));
  out << "th" << std::endl << std::endl;
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "third", "fourth", ""}));
}

TEST(LineCatcher, TakesTheSweepsOutputThroughStdCout) {
  std::vector<std::string> lines;
  LineCatcher catcher([&](const std::string& line) { lines.push_back(line); });
  std::streambuf* const console = std::cout.rdbuf(&catcher);
  std::cout << "a, 1" << std::endl;
  std::cout << std::string(3000, 'x') << std::endl;  // longer than any buffer
  std::cout.rdbuf(console);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "a, 1");
  EXPECT_EQ(lines[1], std::string(3000, 'x'));
  EXPECT_FALSE(std::cout.fail());
}

}  // namespace
