#include "bench/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

std::string failure(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
}

// A new temporary file in PATH's directory; its name goes to `name`. -1 and
// errno set when it cannot be had.
int create_temporary(const std::string& path, std::string& name) {
  std::vector<char> pattern(path.begin(), path.end());
  const std::string suffix = ".tmp-XXXXXX";
  pattern.insert(pattern.end(), suffix.begin(), suffix.end());
  pattern.push_back('\0');
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return fd;
  name = pattern.data();
  // mkstemp makes the file private; the finished file gets the permissions
  // any new file would.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fd;
}

// A directory at PATH would take the rename, or fail it late: refuse early.
int directory_error(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return EISDIR;
  return 0;
}

}  // namespace

std::string write_file_atomically(const std::string& path, const std::string& content) {
  if (const int error = directory_error(path)) return failure(path, error);
  std::string temporary;
  const int fd = create_temporary(path, temporary);
  if (fd < 0) return failure(path, errno);
  size_t written = 0;
  int error = 0;
  while (written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<size_t>(n);
  }
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return failure(path, error);
  }
  return "";
}

std::string check_file_writable(const std::string& path) {
  if (const int error = directory_error(path)) return failure(path, error);
  std::string temporary;
  const int fd = create_temporary(path, temporary);
  if (fd < 0) return failure(path, errno);
  close(fd);
  unlink(temporary.c_str());
  return "";
}
