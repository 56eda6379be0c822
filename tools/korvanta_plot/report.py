"""Reading a korvanta-cpu report: banner, preamble, the two header lines and
the result rows, line by line as they arrive."""

import math
import re

from .element_types import BY_KEY, KEYS, RATE_UNITS
from .texts import either, plural

BANNER = re.compile(r"^korvanta-cpu \((?P<version>.+)\)\s*$")
MEMORY = re.compile(r"^Working memory size:\s*(?P<mb>\d+)\s*MB\s*$")
THREADS = re.compile(r"^Total threads:\s*(?P<threads>\d+)\s*$")
CLOSING_RULE = re.compile(r"^-{20,}\s*$")

# korvanta-cpu's MB are units of 2^20 bytes (its array sizes are 8 MiB units).
BYTES_PER_MB = 1 << 20


class ReportError(Exception):
    """The input holds no report that can be plotted."""


class Series:
    """One element type's measurements: one point per result row."""

    def __init__(self, element_type, rate_unit):
        self.element_type = element_type
        self.key = element_type.key
        self.label = element_type.label
        self.json_name = element_type.json_name
        self.rate_unit = rate_unit   # "GFLOPS" or "GIOPS", from the column title
        self.iters = []              # iterations per element, per point
        self.intensity = []          # operations per byte
        self.time_ms = []            # best time of one pass, milliseconds
        self.rate = []               # 10^9 operations per second
        self.bandwidth = []          # 10^9 bytes per second
        # Over several sweeps (korvanta-bench's repeats), per point: the
        # lowest and highest rate, and whether korvanta-bench found it
        # unstable. Empty for a report, which is one sweep.
        self.worst = []
        self.best = []
        self.unstable = []

    def points(self):
        """The (intensity, rate) pairs that a log-log plot can show."""
        return [(x, y) for x, y in zip(self.intensity, self.rate)
                if plottable(x) and plottable(y)]

    def spreads(self):
        """(intensity, rate, worst, best) of the points with a spread."""
        return [(x, y, low, high)
                for x, y, low, high in zip(self.intensity, self.rate, self.worst, self.best)
                if plottable(x) and plottable(y) and low is not None and high is not None]

    def peak_rate(self):
        rates = [y for _, y in self.points()]
        return max(rates) if rates else None


class Report:
    def __init__(self, source="standard input"):
        self.source = source         # what the user named: a file, or standard input
        self.label = source          # its name in the legend and the warnings
        self.sweeps = 1              # complete sweeps its figures come from
        self.from_bench = False      # read from a korvanta-bench document
        self.banner = None
        self.version = None
        self.memory_mb = None
        self.threads = None
        self.iters = []
        self.series = []             # in the order of the report's groups
        self.columns = []            # (series or None, role, title) in the report's order
        self.complete = False        # the closing rule was seen

    @property
    def rows(self):
        return len(self.iters)

    @property
    def memory_bytes(self):
        return None if self.memory_mb is None else self.memory_mb * BYTES_PER_MB

    def best_bandwidth(self):
        """The highest finite bandwidth of any group: the measured memory roof."""
        values = [b for s in self.series for b in s.bandwidth if plottable(b)]
        return max(values) if values else None

    def setup_text(self):
        """How the run was set up, e.g. "2 threads, 8 MB working memory" (and
        "median of 3 sweeps" for several)."""
        details = []
        if self.threads is not None:
            details.append(plural(self.threads, "thread"))
        if self.memory_mb is not None:
            details.append("%d MB working memory" % self.memory_mb)
        if self.sweeps > 1:
            details.append("median of %d sweeps" % self.sweeps)
        return ", ".join(details)

    def partial_text(self):
        """The mark of a run cut off, or "" for a whole one."""
        if self.complete:
            return ""
        return "PARTIAL report: %s, run cut off" % plural(self.rows, "row")


def plottable(value):
    return math.isfinite(value) and value > 0.0


def _split(line):
    return [field.strip() for field in line.split(",")]


# The column roles of a group, found by their titles.
ROLES = ("intensity", "time", "rate", "bandwidth")


def _role_of(title):
    lowered = title.lower()
    if lowered.endswith("/byte"):
        return "intensity"
    if lowered == "ex.time":
        return "time"
    if title.upper() in RATE_UNITS:
        return "rate"
    if lowered == "gb/sec":
        return "bandwidth"
    return None


def _column_map(group_line, title_line):
    """Finds the columns of each element type from the two header lines.

    The second header line puts each group label over the first of its
    columns and leaves the others empty, so a label holds until the next one.
    Returns the index of the iteration count column, per group its key, rate
    unit and {role: index}, and the columns in order as (key or None, role,
    title).
    """
    labels = _split(group_line)
    titles = _split(title_line)
    if len(labels) != len(titles):
        raise ReportError("the two column header lines do not match")

    groups = {}          # key -> {role: index, "unit": title}
    order = []
    columns = []
    iters_column = None
    current = None
    for index, (label, title) in enumerate(zip(labels, titles)):
        if label:
            lowered = label.lower()
            current = next((key for key in KEYS if key in lowered), None)
            if current is not None and current not in groups:
                groups[current] = {}
                order.append(current)
        role = _role_of(title)
        if title.lower() == "compute iters":
            iters_column = index
            columns.append((None, "iters", title))
        elif current is not None and role is not None:
            groups[current][role] = index
            if role == "rate":
                groups[current]["unit"] = title.upper()
            columns.append((current, role, title))

    if iters_column is None:
        raise ReportError("no \"Compute iters\" column in the column titles")
    for key in order:
        missing = [role for role in ROLES if role not in groups[key]]
        if missing:
            raise ReportError("the %s group has no %s column" % (key, " or ".join(missing)))
    if not order:
        raise ReportError("no %s group in the column headers" % either(KEYS))
    return iters_column, [(key, groups[key]) for key in order], columns, len(titles)


def _parse_row(line, width):
    """The fields of a result row, or None when the line is not one."""
    fields = _split(line)
    if len(fields) != width:
        return None
    try:
        iters = int(fields[0])
        values = [float(field) for field in fields[1:]]
    except ValueError:
        return None
    return [iters] + values


class ReportReader:
    """Reads a report as korvanta-cpu prints it, one line at a time, so that
    rows can be shown while a run is still going.

    The banner and the preamble are optional; the report itself starts at the
    column title line (the one beginning "Compute iters") with the group line
    right above it. Rows are split at commas, so that a value wider than its
    field does not matter. A report without its closing rule is partial; its
    last line is dropped when it lacks the newline, since the program ends
    every row with one and so that line was cut off in the middle.

    on_header(report) is called once the column titles are read, on_row(report)
    after each row.
    """

    def __init__(self, source="standard input", on_header=None, on_row=None):
        self.report = Report(source)
        self._on_header = on_header
        self._on_row = on_row
        self._line_number = 0
        self._previous = None        # the line before, for the group line
        self._layout = None          # set once the column titles are read
        self._done = False           # the closing rule was read
        self._seen_text = False

    def feed(self, line):
        """One line, with its line end; the last line of the input may lack it."""
        self._line_number += 1
        if self._done:
            return
        stripped = line.rstrip("\r\n")
        if stripped.strip():
            self._seen_text = True
        if self._layout is None:
            self._preamble_line(stripped)
            self._previous = stripped
            return
        if CLOSING_RULE.match(stripped):
            self.report.complete = True
            self._done = True
            return
        if not line.endswith("\n"):
            return   # cut off while the row was being written
        if not stripped.strip():
            return
        self._row(stripped)

    def finish(self):
        """The report read; raises ReportError when it cannot be plotted."""
        report = self.report
        if self._layout is None:
            if not self._seen_text:
                raise ReportError("the input is empty")
            raise ReportError("no korvanta-cpu report here (no column titles found)")
        if not report.iters:
            raise ReportError("the report has no result rows")
        if report.best_bandwidth() is None or not any(s.points() for s in report.series):
            raise ReportError("the report has no finite, positive measurements to plot")
        return report

    def _preamble_line(self, stripped):
        report = self.report
        match = BANNER.match(stripped)
        if match and report.version is None:
            report.banner = stripped.strip()
            report.version = match.group("version")
            return
        match = MEMORY.match(stripped)
        if match:
            report.memory_mb = int(match.group("mb"))
            return
        match = THREADS.match(stripped)
        if match:
            report.threads = int(match.group("threads"))
            return
        if not stripped.lower().startswith("compute iters,"):
            return
        if self._previous is None:
            raise ReportError("the column group line above the column titles is missing")
        iters_column, groups, columns, width = _column_map(self._previous, stripped)
        report.series = [Series(BY_KEY[key], found["unit"]) for key, found in groups]
        by_key = {s.key: s for s in report.series}
        report.columns = [(by_key.get(key), role, title) for key, role, title in columns]
        self._layout = (iters_column, [(by_key[key], found) for key, found in groups], width)
        if self._on_header:
            self._on_header(report)

    def _row(self, stripped):
        iters_column, groups, width = self._layout
        row = _parse_row(stripped, width)
        if row is None:
            raise ReportError("line %d is not a result row: %r"
                              % (self._line_number, stripped[:60]))
        self.report.iters.append(row[iters_column])
        for series, found in groups:
            series.iters.append(row[iters_column])
            series.intensity.append(row[found["intensity"]])
            series.time_ms.append(row[found["time"]])
            series.rate.append(row[found["rate"]])
            series.bandwidth.append(row[found["bandwidth"]])
        if self._on_row:
            self._on_row(self.report)


def parse_report(text, source="standard input"):
    """Reads a whole report from text; raises ReportError."""
    reader = ReportReader(source)
    for line in text.splitlines(keepends=True):
        reader.feed(line)
    return reader.finish()


def read_report(stream, source, on_header=None, on_row=None):
    """Reads a report from a binary stream line by line; raises ReportError."""
    reader = ReportReader(source, on_header, on_row)
    for raw in stream:
        reader.feed(raw.decode("utf-8", errors="replace"))
    return reader.finish()
