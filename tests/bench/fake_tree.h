// A directory tree made up by a test, removed when it ends.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "gtest/gtest.h"

class FakeTree {
 public:
  FakeTree() {
    char pattern[] = "/tmp/korvanta-bench-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr);
    root_ = made != nullptr ? made : "/nonexistent";
  }
  ~FakeTree() {
    const std::string command = "rm -rf '" + root_ + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  FakeTree(const FakeTree&) = delete;
  FakeTree& operator=(const FakeTree&) = delete;

  const std::string& root() const { return root_; }

  // Writes `content` to root/relative, making the directories on the way.
  void file(const std::string& relative, const std::string& content) const {
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos) directory(relative.substr(0, slash));
    std::ofstream(root_ + "/" + relative) << content;
  }
  void directory(const std::string& relative) const {
    std::string path = root_;
    size_t at = 0;
    while (at <= relative.size()) {
      const size_t end = std::min(relative.find('/', at), relative.size());
      path += '/';
      path += relative.substr(at, end - at);
      mkdir(path.c_str(), 0755);
      at = end + 1;
    }
  }

 private:
  std::string root_;
};
