// A stream buffer that hands out each whole line as soon as it is flushed:
// the sweep prints its report through std::cout a line at a time, each line
// ended by std::endl, and the cluster rewrites every line as it comes.
#pragma once

#include <functional>
#include <sstream>
#include <string>

class LineCatcher : public std::stringbuf {
 public:
  // on_line gets each line without its newline.
  explicit LineCatcher(std::function<void(const std::string&)> on_line) : on_line_(std::move(on_line)) {}

 protected:
  int sync() override;

 private:
  std::function<void(const std::string&)> on_line_;
  std::string pending_;  // a line begun but not yet ended
};
