// The command line: one optional size argument, or a help option.
#pragma once

#include <cstdint>
#include <ostream>

struct ArgParams {
  // Size of the working array in units of 1024 * 1024 doubles.
  uint32_t array_size;
};

// The size argument as a number of units: strtoul in base 10, kept to its
// low 32 bits. Leading blanks and a sign are accepted, the number ends at the
// first non-digit, and text without digits reads as 0.
uint32_t size_from_argument(const char* argument);

// True: run with the size now in params->array_size (unchanged when no
// argument was given). False: show the usage text. Looks at most at the first
// two arguments and writes nothing but params->array_size.
bool argument_parsing(int argc, char** argv, ArgParams* params);

// The four lines of the usage text.
void print_usage(std::ostream& out);
