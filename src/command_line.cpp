#include "src/command_line.h"

#include <cstdlib>
#include <cstring>

uint32_t size_from_argument(const char* argument) {
  // strtoul semantics on purpose (see the header).
  return static_cast<uint32_t>(std::strtoul(argument, nullptr, 10));
}

bool argument_parsing(int argc, char** argv, ArgParams* params) {
  if (argc < 2) return true;
  if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
    return false;
  }
  params->array_size = size_from_argument(argv[1]);
  return argc == 2;
}

void print_usage(std::ostream& out) {
  out << "Usage: korvanta-cpu [options] [array size(1024^2)]" << std::endl
      << std::endl
      << "Options:" << std::endl
      << "  -h or --help              Show this message" << std::endl;
}
