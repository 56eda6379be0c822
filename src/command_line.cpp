#include "src/command_line.h"

#include <cstdlib>
#include <cstring>

bool argument_parsing(int argc, char** argv, ArgParams* params) {
  if (argc < 2) return true;
  if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
    return false;
  }
  // strtoul semantics on purpose: leading blanks and a sign are accepted, the
  // number ends at the first non-digit, text without digits reads as 0.
  params->array_size = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  return argc == 2;
}

void print_usage(std::ostream& out) {
  out << "Usage: korvanta-cpu [options] [array size(1024^2)]" << std::endl
      << std::endl
      << "Options:" << std::endl
      << "  -h or --help              Show this message" << std::endl;
}
