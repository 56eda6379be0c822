#include "cluster/line_catcher.h"

int LineCatcher::sync() {
  std::string text = pending_ + str();
  str("");
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    on_line_(text.substr(start, end - start));
  }
  pending_ = text.substr(start);
  return 0;
}
