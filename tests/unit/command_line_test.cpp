// The command line: the decision between running and the usage text, and the
// size read from the one argument.

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "src/command_line.h"

namespace {

constexpr uint32_t kDefault = 77;  // stands for 4 x the thread count

struct Parsed {
  bool run;
  uint32_t array_size;
};

// Parses the program name followed by `arguments`, starting from the default.
Parsed parse(const std::vector<const char*>& arguments) {
  std::vector<std::string> storage = {"korvanta-cpu"};
  for (const char* argument : arguments) storage.emplace_back(argument);
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  ArgParams params{kDefault};
  const bool run = argument_parsing(static_cast<int>(storage.size()), argv.data(), &params);
  return {run, params.array_size};
}

TEST(ArgumentParsingTest, OneArgumentOrNone) {
  struct Case {
    std::vector<const char*> arguments;
    bool run;
    uint32_t array_size;
  };
  const Case cases[] = {
      {{}, true, kDefault},
      {{"-h"}, false, kDefault},
      {{"--help"}, false, kDefault},
      // Not help options: read as sizes, without digits they give 0.
      {{"-help"}, true, 0},
      {{"-H"}, true, 0},
      {{"help"}, true, 0},
      {{"--h"}, true, 0},
      {{"abc"}, true, 0},
      {{""}, true, 0},
      {{"1"}, true, 1},
      {{"32"}, true, 32},
      {{"4096"}, true, 4096},
      {{"0"}, true, 0},
      // strtoul in base 10: up to the first non-digit, leading blanks and a sign.
      {{"12abc"}, true, 12},
      {{"3.9"}, true, 3},
      {{" 7"}, true, 7},
      {{"+5"}, true, 5},
      {{"010"}, true, 10},
      {{"0x10"}, true, 0},
      // A minus sign negates in unsigned arithmetic; the low 32 bits are kept.
      {{"-1"}, true, 4294967295u},
      {{"-2"}, true, 4294967294u},
      {{"4294967295"}, true, 4294967295u},
      {{"4294967296"}, true, 0},
      {{"4294967297"}, true, 1},
  };
  for (const Case& c : cases) {
    std::string shown = "(none)";
    if (!c.arguments.empty()) shown = std::string("[") + c.arguments.front() + "]";
    const Parsed parsed = parse(c.arguments);
    EXPECT_EQ(c.run, parsed.run) << "argument " << shown;
    EXPECT_EQ(c.array_size, parsed.array_size) << "argument " << shown;
  }
}

TEST(ArgumentParsingTest, TwoOrMoreArgumentsAreRejectedWhateverTheyHold) {
  const std::vector<std::vector<const char*>> cases = {
      {"8", "16"}, {"8", "-h"}, {"--help", "8"}, {"-h", "-h"}, {"8", ""}, {"1", "2", "3"},
  };
  for (const auto& arguments : cases) {
    EXPECT_FALSE(parse(arguments).run) << "first argument [" << arguments.front() << "]";
  }
}

TEST(UsageTest, FourLines) {
  std::ostringstream out;
  print_usage(out);
  const std::string line1 = "Usage: korvanta-cpu [options] [array size(1024^2)]";
  const std::string line4 = "  -h or --help              Show this message";
  EXPECT_EQ(line1 + "\n\nOptions:\n" + line4 + "\n", out.str());
  EXPECT_EQ(50u, line1.size());
  EXPECT_EQ(45u, line4.size());
}

}  // namespace
