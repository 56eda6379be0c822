// Files that appear whole or not at all: written to a temporary file next to
// the target and renamed over it.
#pragma once

#include <string>

// Empty on success; otherwise "cannot write PATH: <reason>", and neither
// PATH nor a temporary file has changed.
std::string write_file_atomically(const std::string& path, const std::string& content);

// Whether write_file_atomically could write PATH now, found by creating and
// removing a temporary file next to it; the same text as it gives.
std::string check_file_writable(const std::string& path);
