// Entries of a sysfs directory named by a prefix and a number: cpu0, cpu1,
// ...; index0, ...; node0, ...
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <map>
#include <string>

// Entries of `directory` named prefix + digits, by number, as paths.
inline std::map<int, std::string> numbered_entries(const std::string& directory, const std::string& prefix) {
  std::map<int, std::string> entries;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    entries[std::atoi(digits.c_str())] = directory + "/" + name;
  }
  closedir(dir);
  return entries;
}
