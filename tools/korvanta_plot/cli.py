"""The command line: read the reports (showing rows as they arrive from a
pipe), read the limits, warn, draw and write."""

import argparse
import importlib
import itertools
import os
import stat
import sys

from . import json_fields, report_json
from .bench_report import report_from_bench
from .caveats import caveats
from .json_fields import DocumentError
from .limits import LimitsError, load_limits
from .output import picture_format, same_file, write_whole
from .points import PointsError, load_points
from .report import ReportError, read_report
from .sweep_picture import render_sweeps
from .sweep_picture import why_not_drawn as why_no_sweep
from .texts import number_text, plural

PROGRAM = "korvanta-plot"
DEFAULT_PICTURE = "roofline.png"

DESCRIPTION = """\
Draws the roofline picture of korvanta-cpu reports.

Each report is read from the file named, or from standard input ("-", the
default without one). A korvanta-bench --json document is read as a run
too: its cells at the median rate of its sweeps, with bars from the worst
to the best sweep when there were several. Several reports are drawn in one
picture, each run in its own colour, each type with its own marker. A run
cut off early is drawn with the rows it has and marked PARTIAL.

With --limits, the lines are the machine's own limits as `korvanta-bench
--json` measured them: the read rate of each cache level and of memory, the
memory roof, per type the peak of separate multiplies and adds and, for
single and double precision, the fused multiply-add peak, and per type the
attainable rate of each cell (the bound of its exact work) when the run has
korvanta-bench's array size. Limits within 1 % share one label. A limit
korvanta-bench marks as disturbed is not drawn; the picture says so.
Without --limits, a single run's roofs are its own best values. With
--limits the picture and standard error warn about what would mislead: a
working array partly served by cache (below), rates above a measured
ceiling.

Several machines: give --limits once per report, in the reports' order;
each machine's lines take its run's colour. One --limits serves all reports.

An array is partly served by cache below the size from which the limits
file's working-set sweep found memory's plateau (below the largest size
swept when the sweep found none; without a sweep, below 4 times the
last-level cache the system reports). Where the sweep puts korvanta-bench's
own array there, its roof is drawn as the cache-served read of that array,
not as the memory roof. --sweep-picture FILE draws the sweeps of the
--limits files: the read against the working set's size with the plateaus,
the reported cache sizes, where memory starts and the array, and memory's
read against threads. With --sweep-picture and no report, only it is drawn.

--points FILE draws your own program's kernels over the roofline: a CSV
file with the header name, ops_per_byte, giga_ops_per_s and optionally
type (float, double or int32); lines starting with # are comments. With
--limits each point says what bounds it there and how far below it sits.

The picture's format follows the extension of -o: .png, .svg or .pdf; text
in SVG and PDF stays text. Standard error shows the rows of a report read
from a pipe as they arrive, warnings, and what was written."""

EPILOG = ("--json writes one report as JSON (no picture unless -o is given too):\n"
          + report_json.KEYS + """
examples:
  korvanta-cpu 32 | %(prog)s -o roofline.png
  korvanta-cpu 32 | tee run.txt | %(prog)s -o run.png
  %(prog)s --limits bench.json run.txt -o run.pdf
  %(prog)s --limits bench.json bench.json -o repeats.png
  %(prog)s one-thread.txt two-threads.txt -o scaling.svg
  %(prog)s --limits a.json --limits b.json a.txt b.txt --label "machine A" \
      --label "machine B" --points app.csv -o machines.svg
  %(prog)s --json run.json run.txt
  %(prog)s --limits bench.json --sweep-picture sweep.png
  %(prog)s --limits bench.json run.txt -o run.png --sweep-picture sweep.svg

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


def _bench_run(data, source):
    """The run of a korvanta-bench document; a JSON text of another kind is
    refused with what it is."""
    try:
        document = json_fields.parse_document(data)
        return report_from_bench(document, source)
    except DocumentError as error:
        raise Failure("%s: not a korvanta-cpu report or korvanta-bench --json document: %s"
                      % (source, error), 2) from None


def _read_one(name):
    """A run from a korvanta-cpu report or a korvanta-bench document, told
    apart by the first character that is not blank ("{" opens JSON)."""
    source = "standard input" if name == "-" else os.path.basename(name)
    if name == "-" and sys.stdin is None:
        raise Failure("cannot read standard input: it is closed", 2)
    try:
        handle = sys.stdin.buffer if name == "-" else open(name, "rb")
    except OSError as error:
        raise Failure("cannot read %s: %s" % (name, error.strerror), 2) from None
    try:
        follow = _is_stream(handle)
        blank = []
        first = handle.readline()
        while first and not first.strip():
            blank.append(first)
            first = handle.readline()
        if first.lstrip().startswith(b"{"):
            return _bench_run(b"".join(blank) + first + handle.read(), source)
        return read_report(itertools.chain(blank, [first], handle), source,
                           _show_header if follow else None, _show_row if follow else None)
    except ReportError as error:
        raise Failure("%s: %s" % (source, error), 2) from None
    except OSError as error:
        raise Failure("cannot read %s: %s" % (name, error.strerror), 2) from None
    finally:
        if handle is not sys.stdin.buffer:
            handle.close()


def unique_labels(names, labels):
    """The legend's name of each run: its --label, else its file name; runs
    whose names would be the same are told apart by their paths as given,
    then by a number."""
    found = [label if label is not None else
             ("standard input" if name == "-" else os.path.basename(name))
             for name, label in zip(names, labels)]
    shared = [labels[index] is None and found.count(label) > 1 and names[index] != "-"
              for index, label in enumerate(found)]
    for index, name in enumerate(names):
        if shared[index]:
            found[index] = os.path.normpath(name)
    repeated = [found.count(label) > 1 for label in found]
    seen = {}
    for index, label in enumerate(found):
        if repeated[index]:
            seen[label] = seen.get(label, 0) + 1
            found[index] = "%s (%d)" % (label, seen[label])
    return found


def _parse_arguments(argv):
    parser = argparse.ArgumentParser(prog=PROGRAM, description=DESCRIPTION, epilog=EPILOG,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("reports", nargs="*", metavar="report", default=[],
                        help="korvanta-cpu report or korvanta-bench --json document; - or "
                             "none: standard input (none at all with --sweep-picture alone)")
    parser.add_argument("-o", "--output", metavar="PICTURE",
                        help="picture to write, .png, .svg or .pdf (default: %s; none "
                             "with --json)" % DEFAULT_PICTURE)
    parser.add_argument("--limits", metavar="FILE", action="append", default=[],
                        help="the machine's limits, as written by korvanta-bench --json FILE; "
                             "once for all reports, or once per report in their order")
    parser.add_argument("--label", metavar="TEXT", action="append", default=[],
                        help="the legend's name of a report, once per report in their order "
                             "(default: the file name)")
    parser.add_argument("--points", metavar="FILE",
                        help="your own points: CSV with the header name, ops_per_byte, "
                             "giga_ops_per_s[, type]")
    parser.add_argument("--json", metavar="FILE",
                        help="write the report as JSON to FILE (- for standard output)")
    parser.add_argument("--sweep-picture", metavar="FILE",
                        help="picture of the --limits files' working-set sweeps, .png, .svg "
                             "or .pdf")
    args = parser.parse_args(argv)
    if args.sweep_picture is not None and not args.limits:
        raise Failure("--sweep-picture draws the working-set sweep of a korvanta-bench "
                      "document: give it with --limits BENCH.json", 2)
    # The sweep picture alone needs no report; anything else reads one, from
    # standard input unless named.
    if not args.reports and (args.sweep_picture is None or args.output is not None
                             or args.json is not None):
        args.reports = ["-"]
    if args.reports.count("-") > 1:
        raise Failure("standard input (-) can be read only once", 2)
    if args.reports and len(args.limits) > 1 and len(args.limits) != len(args.reports):
        raise Failure("--limits given %s for %s: give one for all, or one per report in "
                      "their order" % (plural(len(args.limits), "time"),
                                       plural(len(args.reports), "report")), 2)
    if args.label and len(args.label) != len(args.reports):
        raise Failure("--label given %s for %s: give one per report, in their order"
                      % (plural(len(args.label), "time"), plural(len(args.reports),
                                                                 "report")), 2)
    if args.json is not None and len(args.reports) > 1:
        raise Failure("--json writes one report; %d were given" % len(args.reports), 2)
    if args.json is not None and args.points is not None and args.output is None:
        raise Failure("--points needs a picture (-o): --json writes the report alone", 2)
    if not args.reports and args.points is not None:
        raise Failure("--points needs a report to draw them over: --sweep-picture draws the "
                      "working-set sweep alone", 2)
    if args.output is None and args.json is None and args.reports:
        args.output = DEFAULT_PICTURE
    if args.json is not None and args.json == args.output:
        raise Failure("--json and -o name the same file", 2)
    if args.sweep_picture is not None and args.sweep_picture in (args.output, args.json):
        raise Failure("--sweep-picture and %s name the same file"
                      % ("-o" if args.sweep_picture == args.output else "--json"), 2)
    inputs = [name for name in args.reports + args.limits + [args.points]
              if name not in (None, "-")]
    for output in (args.output, args.json, args.sweep_picture):
        if output not in (None, "-") and any(same_file(output, name) for name in inputs):
            raise Failure("%s is also an input: it is not overwritten" % output, 2)
    if "-" in args.reports and sys.stdin is not None and sys.stdin.isatty():
        raise Failure("no report: name a report file, or pipe korvanta-cpu's output in "
                      "(korvanta-cpu | %s)" % PROGRAM, 2)
    return args


def _summary(reports, points=()):
    """What a picture holds, e.g. "26 rows, 3 types" or "2 runs: 26 + 12 rows"."""
    rows = " + ".join(str(r.rows) for r in reports)
    types = len({s.key for r in reports for s in r.series})
    partial = sum(not r.complete for r in reports)
    text = "%s%s %s" % ("%d runs: " % len(reports) if len(reports) > 1 else "", rows,
                        "row" if rows == "1" else "rows")
    if partial:
        text += ", %s" % ("partial" if len(reports) == 1 else "%d partial" % partial)
    text += ", " + plural(types, "type")
    if points:
        text += ", " + plural(len(points), "point")
    return text


def _sweeps_summary(sweeps):
    """e.g. "working-set sweep: 33 sizes, 5 plateaus", or "2 working-set sweeps"."""
    if len(sweeps) > 1:
        return "%d working-set sweeps" % len(sweeps)
    sweep = sweeps[0][1].working_set_sweep
    return "working-set sweep: %s, %s" % (plural(len(sweep.sizes), "size"),
                                          plural(len(sweep.plateaus), "plateau"))


def _write(path, data):
    try:
        write_whole(path, data)
    except OSError as error:
        name = "standard output" if path == "-" else path
        raise Failure("cannot write %s: %s" % (name, error.strerror or error), 1) from None


def _picture_format(path):
    try:
        return picture_format(path)
    except ValueError as error:
        raise Failure(str(error), 2) from None


def _sweeps_to_draw(paths, machines):
    """[(name, limits)] of the --limits files with a sweep to draw; a file
    without one is named on standard error, and none at all is refused."""
    names = unique_labels(paths, [None] * len(paths))
    drawn, missing = [], []
    for path, name, machine in zip(paths, names, machines):
        why = why_no_sweep(machine)
        if why is None:
            drawn.append((name, machine))
        else:
            missing.append("%s %s" % (path, why))
    if not drawn:
        raise Failure("--sweep-picture: no working-set sweep to draw: %s" % "; ".join(missing),
                      2)
    for text in missing:
        say("warning: %s: left out of the sweep picture" % text)
    return drawn


def run(argv):
    args = _parse_arguments(argv)
    fmt = _picture_format(args.output) if args.output is not None else None
    sweep_fmt = _picture_format(args.sweep_picture) if args.sweep_picture is not None else None
    if fmt is not None or sweep_fmt is not None:
        # Before reading: a long run piped in must not end in nothing.
        try:
            importlib.import_module("matplotlib")
        except ImportError:
            raise Failure("matplotlib is missing (Debian package python3-matplotlib)", 1) \
                from None
    points = []
    if args.points is not None:
        try:
            points = load_points(args.points)
        except PointsError as error:
            raise Failure("%s: %s" % (args.points, error), 2) from None
        except OSError as error:
            raise Failure("cannot read %s: %s" % (args.points, error.strerror), 2) from None
    machines = [_load_limits(path) for path in args.limits]
    sweeps = _sweeps_to_draw(args.limits, machines) if sweep_fmt is not None else []

    reports = [_read_one(name) for name in args.reports]
    if args.json is not None and reports[0].from_bench:
        raise Failure("%s is a korvanta-bench document, JSON already: --json writes "
                      "korvanta-cpu reports" % reports[0].source, 2)
    for report, label in zip(reports, unique_labels(args.reports, args.label or
                                                    [None] * len(reports))):
        report.label = label
    if len(machines) > 1:
        limits = machines
    else:
        limits = machines[0] if machines else None
    notes = caveats(reports, limits) if reports else []
    for note in notes:
        say("warning: " + note)

    if args.json is not None:
        _write(args.json, report_json.report_json(reports[0]).encode())
        if args.json != "-":
            say("wrote %s (%s)" % (args.json, _summary(reports)))
    if fmt is not None:
        from .picture import render
        _write(args.output, render(reports, limits, notes, fmt, points))
        say("wrote %s (%s)" % (args.output, _summary(reports, points)))
    if sweep_fmt is not None:
        _write(args.sweep_picture, render_sweeps(sweeps, sweep_fmt))
        say("wrote %s (%s)" % (args.sweep_picture, _sweeps_summary(sweeps)))


def _load_limits(path):
    try:
        return load_limits(path)
    except LimitsError as error:
        raise Failure("%s: not a korvanta-bench --json document: %s" % (path, error), 2) \
            from None
    except OSError as error:
        raise Failure("cannot read %s: %s" % (path, error.strerror), 2) from None


def main(argv=None):
    try:
        run(sys.argv[1:] if argv is None else argv)
    except Failure as failure:
        say(str(failure))
        return failure.status
    return 0
