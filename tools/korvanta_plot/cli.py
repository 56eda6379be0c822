"""The command line: read the reports (showing rows as they arrive from a
pipe), read the limits, warn, draw and write."""

import argparse
import importlib
import os
import stat
import sys

from . import report_json
from .caveats import caveats
from .limits import LimitsError, load_limits
from .output import picture_format, write_whole
from .report import ReportError, read_report
from .texts import number_text, plural

PROGRAM = "korvanta-plot"
DEFAULT_PICTURE = "roofline.png"

DESCRIPTION = """\
Draws the roofline picture of korvanta-cpu reports.

Each report is read from the file named, or from standard input ("-", the
default without one). Several reports are drawn in one picture, each run in
its own colour, each type with its own marker. A run cut off early is drawn
with the rows it has and marked PARTIAL.

With --limits, the lines are the machine's own limits as `korvanta-bench
--json` measured them: the read rate of each cache level and of memory, the
memory roof, and per type the peak of separate multiplies and adds and, for
single and double precision, the fused multiply-add peak. Without it, a
single run's roofs are its own best values. With --limits the picture and
standard error warn about what would mislead: a working array smaller than
about 4 times the last-level cache, rates above a measured ceiling.

The picture's format follows the extension of -o: .png, .svg or .pdf; text
in SVG and PDF stays text. Standard error shows the rows of a report read
from a pipe as they arrive, warnings, and what was written."""

EPILOG = ("--json writes one report as JSON (no picture unless -o is given too):\n"
          + report_json.KEYS + """
examples:
  korvanta-cpu | %(prog)s -o roofline.png
  korvanta-cpu 32 | tee run.txt | %(prog)s -o run.png
  %(prog)s --limits bench.json run.txt -o run.pdf
  %(prog)s one-thread.txt two-threads.txt -o scaling.svg
  %(prog)s --json run.json run.txt

exit status: 0 when everything was written; 2 when the command line, a
report or the limits file is unusable (nothing is written then); 1 when an
output could not be written.""")


class Failure(Exception):
    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


def say(message):
    """A line on standard error; the picture matters more than a lost
    message, so a closed or broken standard error stops nothing."""
    try:
        print("%s: %s" % (PROGRAM, message), file=sys.stderr, flush=True)
    except (OSError, AttributeError):
        pass


def _is_stream(handle):
    """True for a pipe, a terminal or a socket: input that arrives as the
    writer makes it, worth following row by row."""
    return not stat.S_ISREG(os.fstat(handle.fileno()).st_mode)


def _show_header(report):
    details = [text for text in (report.version, report.setup_text()) if text]
    say("reading %s%s" % (report.source, " (%s)" % ", ".join(details) if details else ""))


def _show_row(report):
    at = report.rows - 1
    rates = ", ".join("%s %s %s" % (s.key, number_text(s.rate[at]), s.rate_unit)
                      for s in report.series)
    say("row %d, %s: %s" % (report.rows, plural(report.iters[at], "iteration"), rates))


def _read_one(name):
    source = "standard input" if name == "-" else os.path.basename(name)
    if name == "-" and sys.stdin is None:
        raise Failure("cannot read standard input: it is closed", 2)
    try:
        handle = sys.stdin.buffer if name == "-" else open(name, "rb")
    except OSError as error:
        raise Failure("cannot read %s: %s" % (name, error.strerror), 2) from None
    try:
        follow = _is_stream(handle)
        return read_report(handle, source, _show_header if follow else None,
                           _show_row if follow else None)
    except ReportError as error:
        raise Failure("%s: %s" % (source, error), 2) from None
    except OSError as error:
        raise Failure("cannot read %s: %s" % (name, error.strerror), 2) from None
    finally:
        if handle is not sys.stdin.buffer:
            handle.close()


def _parse_arguments(argv):
    parser = argparse.ArgumentParser(prog=PROGRAM, description=DESCRIPTION, epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("reports", nargs="*", metavar="report", default=["-"],
                        help="report file; - or none: standard input")
    parser.add_argument("-o", "--output", metavar="PICTURE",
                        help="picture to write, .png, .svg or .pdf (default: %s; none "
                             "with --json)" % DEFAULT_PICTURE)
    parser.add_argument("--limits", metavar="FILE",
                        help="the machine's limits, as written by korvanta-bench --json FILE")
    parser.add_argument("--json", metavar="FILE",
                        help="write the report as JSON to FILE (- for standard output)")
    args = parser.parse_args(argv)
    if args.reports.count("-") > 1:
        raise Failure("standard input (-) can be read only once", 2)
    if args.json is not None and len(args.reports) > 1:
        raise Failure("--json writes one report; %d were given" % len(args.reports), 2)
    if args.output is None and args.json is None:
        args.output = DEFAULT_PICTURE
    if args.json is not None and args.json == args.output:
        raise Failure("--json and -o name the same file", 2)
    inputs = [name for name in args.reports + [args.limits] if name not in (None, "-")]
    for output in (args.output, args.json):
        if output not in (None, "-") and any(_same_file(output, name) for name in inputs):
            raise Failure("%s is also an input: it is not overwritten" % output, 2)
    if "-" in args.reports and sys.stdin is not None and sys.stdin.isatty():
        raise Failure("no report: name a report file, or pipe korvanta-cpu's output in "
                      "(korvanta-cpu | %s)" % PROGRAM, 2)
    return args


def _same_file(first, second):
    try:
        return os.path.samefile(first, second)
    except OSError:
        return False


def _summary(reports):
    """What a picture holds, e.g. "26 rows, 3 types" or "2 runs: 26 + 12 rows"."""
    rows = " + ".join(str(r.rows) for r in reports)
    types = len({s.key for r in reports for s in r.series})
    partial = sum(not r.complete for r in reports)
    text = "%s%s %s" % ("%d runs: " % len(reports) if len(reports) > 1 else "", rows,
                        "row" if rows == "1" else "rows")
    if partial:
        text += ", %s" % ("partial" if len(reports) == 1 else "%d partial" % partial)
    return text + ", " + plural(types, "type")


def _write(path, data):
    try:
        write_whole(path, data)
    except OSError as error:
        name = "standard output" if path == "-" else path
        raise Failure("cannot write %s: %s" % (name, error.strerror or error), 1) from None


def run(argv):
    args = _parse_arguments(argv)
    fmt = None
    if args.output is not None:
        try:
            fmt = picture_format(args.output)
        except ValueError as error:
            raise Failure(str(error), 2) from None
        # Before reading: a long run piped in must not end in nothing.
        try:
            importlib.import_module("matplotlib")
        except ImportError:
            raise Failure("matplotlib is missing (Debian package python3-matplotlib)", 1) \
                from None
    limits = None
    if args.limits is not None:
        try:
            limits = load_limits(args.limits)
        except LimitsError as error:
            raise Failure("%s: not a korvanta-bench --json document: %s"
                          % (args.limits, error), 2) from None
        except OSError as error:
            raise Failure("cannot read %s: %s" % (args.limits, error.strerror), 2) from None

    reports = [_read_one(name) for name in args.reports]
    notes = caveats(reports, limits)
    for note in notes:
        say("warning: " + note)

    if args.json is not None:
        _write(args.json, report_json.report_json(reports[0]).encode())
        if args.json != "-":
            say("wrote %s (%s)" % (args.json, _summary(reports)))
    if fmt is not None:
        from .picture import render
        _write(args.output, render(reports, limits, notes, fmt))
        say("wrote %s (%s)" % (args.output, _summary(reports)))


def main(argv=None):
    try:
        run(sys.argv[1:] if argv is None else argv)
    except Failure as failure:
        say(str(failure))
        return failure.status
    return 0
