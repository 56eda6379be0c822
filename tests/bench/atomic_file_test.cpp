// Files written whole or not at all.
#include "bench/atomic_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/bench/fake_tree.h"

namespace {

std::vector<std::string> entries(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  while (const dirent* entry = dir != nullptr ? readdir(dir) : nullptr) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (dir != nullptr) closedir(dir);
  return names;
}

std::string content(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AtomicFile, ReplacesTheFileAndLeavesNothingElse) {
  FakeTree tree;
  const std::string path = tree.root() + "/result.json";
  tree.file("result.json", "old");
  EXPECT_EQ(check_file_writable(path), "");
  EXPECT_EQ(write_file_atomically(path, "{\"new\": 1}\n"), "");
  EXPECT_EQ(content(path), "{\"new\": 1}\n");
  EXPECT_EQ(entries(tree.root()), std::vector<std::string>{"result.json"});
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_NE(status.st_mode & S_IRGRP, 0u) << "readable as any new file is, not private";
}

TEST(AtomicFile, FailuresNameTheFileAndTheReasonAndChangeNothing) {
  FakeTree tree;
  tree.directory("taken");
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {tree.root() + "/missing/result.json", "No such file or directory"},
      {tree.root() + "/taken", "Is a directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(check_file_writable(c.path), "cannot write " + c.path + ": " + c.reason);
    EXPECT_EQ(write_file_atomically(c.path, "x"), "cannot write " + c.path + ": " + c.reason);
  }
  EXPECT_EQ(entries(tree.root()), std::vector<std::string>{"taken"});
  EXPECT_TRUE(entries(tree.root() + "/taken").empty());
}

}  // namespace
