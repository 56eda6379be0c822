#include "src/output_check.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

void end_run_if_write_failed(std::ostream& out) {
  if (!out.fail()) return;
  // Read before anything else can overwrite it. std::cout, synchronised with
  // stdio, fails when fflush or fwrite on stdout does, and those leave the
  // failed write's errno.
  const int error = errno;
  const std::string line = std::string("korvanta-cpu: cannot write the report: ") +
                           (error != 0 ? std::strerror(error) : "output error") + "\n";
  // One write, so that the line stays whole next to other output.
  std::fputs(line.c_str(), stderr);
  // Nothing is left to flush: the exit-time flush would only retry writing
  // the report, and the measuring threads have nothing to finish.
  std::_Exit(report_write_failed_status);
}
