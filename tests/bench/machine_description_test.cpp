// The machine description's pieces that come from text and directories.
#include "bench/machine_description.h"

#include <algorithm>

#include "gtest/gtest.h"
#include "tests/bench/fake_tree.h"

namespace {

TEST(CpuModel, FromX86AndArmCpuinfo) {
  const struct {
    const char* cpuinfo;
    std::optional<std::string> model;
  } cases[] = {
      {"processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel\t\t: 2\nmodel name\t: AMD EPYC 9R45  \nflags\t\t: fpu\n",
       "AMD EPYC 9R45"},
      // The first processor's name; "model" alone is no name.
      {"model\t\t: 143\nmodel name\t: Intel(R) Xeon(R) Platinum\n\nmodel name\t: other\n",
       "Intel(R) Xeon(R) Platinum"},
      {"processor\t: 0\nBogoMIPS\t: 50.00\nCPU implementer\t: 0x41\nCPU architecture: 8\nCPU part\t: 0xd0c\n",
       "CPU implementer 0x41, part 0xd0c"},
      {"Processor\t: ARMv7 Processor rev 4 (v7l)\nCPU part\t: 0xc07\n", "ARMv7 Processor rev 4 (v7l)"},
      {"processor\t: 0\nCPU implementer\t: 0x41\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cpu_model_from_cpuinfo(c.cpuinfo), c.model) << c.cpuinfo;
  }
}

TEST(MemoryNodes, CountsNodeDirectoriesAndAtLeastOne) {
  FakeTree tree;
  tree.directory("node0");
  tree.directory("node1");
  tree.directory("node12");
  tree.directory("nodes");
  tree.file("online", "0-1\n");
  EXPECT_EQ(memory_node_count(tree.root()), 3);
  EXPECT_EQ(memory_node_count(tree.root() + "/missing"), 1);
}

TEST(Compiler, NamesItsVersion) {
  const std::string name = compiler_name();
  EXPECT_TRUE(name.rfind("GCC ", 0) == 0 || name.rfind("Clang ", 0) == 0) << name;
  EXPECT_EQ(std::count(name.begin(), name.end(), '.'), 2) << name;
}

}  // namespace
