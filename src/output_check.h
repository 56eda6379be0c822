// Every line the program prints is checked as soon as it is flushed: a
// report that could not be written must not end as a successful run.
#pragma once

#include <ostream>

// The exit status of a run whose report could not be written.
inline constexpr int report_write_failed_status = 3;

// Call right after a line has been flushed to `out`. When the stream has
// failed, says so on standard error with the system's reason (errno as the
// failed write left it) and ends the process with report_write_failed_status,
// at once: nothing more is measured. A closed pipe never gets here: the
// process ends on SIGPIPE, as usual.
void end_run_if_write_failed(std::ostream& out);
