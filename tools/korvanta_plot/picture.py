"""The roofline picture of one report or several, with the machine's
measured limits when they are given."""

import io
import math
import textwrap

from .label_layout import LineLabel, place_labels
from .report import TYPES
from .texts import number_text, plural

# 12 x 8 inches at 100 dots per inch: a 1200 x 800 pixel PNG.
FIGURE_INCHES = (12.0, 8.0)
FIGURE_DPI = 100

TYPE_COLOURS = {"single": "tab:blue", "double": "tab:orange", "integer": "tab:green"}
TYPE_MARKERS = {"single": "o", "double": "s", "integer": "^"}
# With several runs each run has a colour, and each type a marker and a line.
TYPE_LINES = {"single": "-", "double": (0, (6, 2)), "integer": (0, (1.5, 1.5))}
RUN_COLOURS = ("tab:blue", "tab:red", "tab:green", "tab:purple", "tab:brown",
               "tab:olive", "tab:cyan", "tab:pink", "tab:gray", "black")
LIMIT_COLOUR = "dimgray"
PARTIAL_COLOUR = "darkred"
KEY_OF_JSON_NAME = {name: key for key, _, name in TYPES}

NON_FUSED_LINE = "-"
FUSED_LINE = "-."
READ_LINE = (0, (4, 2, 1, 2))
ROOF_LINE = "--"
# Labels stand this factor above (or below) their line: a few pixels on a
# log axis.
LABEL_LIFT = 1.07


def _setup_matplotlib():
    import matplotlib
    matplotlib.use("Agg")
    # Text stays text in SVG and PDF: selectable, searchable, editable.
    matplotlib.rcParams["svg.fonttype"] = "none"
    matplotlib.rcParams["pdf.fonttype"] = 42
    import matplotlib.pyplot as plt
    return plt


def title_of(report):
    """The two title lines of a single run: the run, then how it was set up."""
    first = "korvanta-cpu roofline"
    if report.version:
        first += " (%s)" % report.version
    details = [text for text in (report.setup_text(), report.partial_text()) if text]
    return first, ", ".join(details)


def run_label(report):
    """A run's legend entry: where it came from, its banner and preamble."""
    text = report.source
    details = [text for text in (report.version, report.setup_text()) if text]
    if details:
        text += ": " + ", ".join(details)
    if not report.complete:
        text += " - " + report.partial_text()
    return text


def roofs(report):
    """A report's own roofs: its best bandwidth, and per series its best rate
    and ridge point (the intensity where the memory roof meets the compute
    roof)."""
    bandwidth = report.best_bandwidth()
    result = []
    for series in report.series:
        peak = series.peak_rate()
        if peak is not None:
            result.append((series, peak, peak / bandwidth))
    return bandwidth, result


def _diagonal_angle(slope):
    """The angle in data coordinates of a text along rate = slope x
    intensity, its anchor on that line; with transform_rotates_text the axes
    turn it into the angle on the screen (where every such line is parallel)."""
    return math.degrees(math.atan2(slope, 1.0))


class Frame:
    """The axes' extent."""

    def __init__(self, x_low, x_high, y_low, y_high):
        self.x_low, self.x_high, self.y_low, self.y_high = x_low, x_high, y_low, y_high


def _all_points(reports):
    return [p for report in reports for s in report.series for p in s.points()]


def _own_roofs_frame(report):
    """The extent of a single run drawn with its own roofs."""
    bandwidth, compute_roofs = roofs(report)
    points = _all_points([report])
    xs = [x for x, _ in points] + [ridge for _, _, ridge in compute_roofs]
    x_low, x_high = min(xs) / 2.0, max(xs) * 2.0
    # Room for the ridge labels, which stand left of their points.
    x_low = min(x_low, min(ridge for _, _, ridge in compute_roofs) / 12.0)
    y_low = min(min(y for _, y in points), bandwidth * x_low) / 2.0
    y_high = max(peak for _, peak, _ in compute_roofs) * 3.0
    return Frame(x_low, x_high, y_low, y_high)


def _lines_frame(reports, bandwidths, ceilings):
    """The extent of runs drawn under given diagonals and horizontal lines,
    with room left of the points for the diagonals' labels and right of them
    for the others'."""
    points = _all_points(reports)
    x_low = min(x for x, _ in points) / 16.0
    # The ceilings' labels stand at the right end: room for them beyond the
    # last points.
    x_high = max(x for x, _ in points) * 10.0
    y_low = min(min(y for _, y in points), min(bandwidths) * x_low) / 2.0
    y_high = max([y for _, y in points] + list(ceilings)) * 3.0
    return Frame(x_low, x_high, y_low, y_high)


class Picture:
    def __init__(self, plt, reports, limits):
        self.plt = plt
        self.reports = reports
        self.limits = limits
        self.overlay = len(reports) > 1
        self.labels = []             # LineLabel, placed in this order
        self.figure, self.axes = plt.subplots(figsize=FIGURE_INCHES, dpi=FIGURE_DPI,
                                              layout="constrained")

    # --- the lines --------------------------------------------------------

    def set_frame(self, frame):
        self.frame = frame
        ax = self.axes
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlim(frame.x_low, frame.x_high)
        ax.set_ylim(frame.y_low, frame.y_high)

    def diagonal(self, bandwidth, x_end, label, colour, line, width, below=False):
        """rate = bandwidth x intensity up to x_end, labelled near its left
        end, above the line (or below it)."""
        frame = self.frame
        self.axes.plot([frame.x_low, x_end], [bandwidth * frame.x_low, bandwidth * x_end],
                       color=colour, linestyle=line, linewidth=width)
        lift = 1.0 / LABEL_LIFT if below else LABEL_LIFT
        # From the left edge rightwards along the line, up to its end.
        steps = [frame.x_low * 1.3 * 1.6 ** k for k in range(12)]
        steps = [x for x in steps if x < x_end] or steps[:1]
        self._label([(x, bandwidth * x * lift) for x in steps], label, colour,
                    rotation=_diagonal_angle(bandwidth * lift), transform_rotates_text=True,
                    rotation_mode="anchor", ha="left", va="top" if below else "bottom")

    def horizontal(self, rate, x_start, label, colour, line):
        """A ceiling from x_start to the right edge, labelled above its right
        end, or further left when that place is taken."""
        frame = self.frame
        self.axes.plot([x_start, frame.x_high], [rate, rate], color=colour, linestyle=line,
                       linewidth=1.8)
        # Ceilings close together share the right end, their labels stacked.
        right = frame.x_high / 1.15
        places = [(right, rate * LABEL_LIFT, raised) for raised in range(4)]
        places += [(right / 1.6 ** k, rate * LABEL_LIFT, 0) for k in range(1, 12)]
        self._label(places, label, colour, ha="right", va="bottom")

    def _label(self, places, label, colour, **placement):
        """A line's label, placed with the others once the layout is done."""
        places = [place if len(place) == 3 else place + (0,) for place in places]
        x, y, _ = places[0]
        # A veil behind the text keeps it legible where it crosses a line.
        text = self.axes.text(x, y, label, color=colour, fontsize=10.5, zorder=4,
                              bbox=dict(facecolor="white", edgecolor="none", alpha=0.7, pad=0.5),
                              **placement)
        self.labels.append(LineLabel(text, places))

    def machine_limits(self):
        """The limits file's ceilings, read levels and memory roof. Each
        diagonal ends where it meets the highest ceiling; each ceiling starts
        where it meets the memory roof."""
        limits = self.limits
        top = max([c.rate for c in limits.ceilings] or [self._highest_rate()])
        for level in limits.read_levels:
            # The memory read sits close under the roof: its label goes below.
            self.diagonal(level.rate, top / level.rate,
                          "%s %s GB/s" % (level.level, number_text(level.rate)),
                          LIMIT_COLOUR, READ_LINE, 1.2, below=level.level == "memory")
        roof = limits.memory_roof
        if roof is not None:
            self.diagonal(roof, top / roof, "memory roof %s GB/s" % number_text(roof),
                          "black", ROOF_LINE, 1.8)
        meet = roof or max((level.rate for level in limits.read_levels), default=None)
        for ceiling in sorted(limits.ceilings, key=lambda c: c.rate):
            key = KEY_OF_JSON_NAME[ceiling.json_type]
            unit = "GIOPS" if key == "integer" else "GFLOPS"
            name = key + (" FMA" if ceiling.fused else "")
            self.horizontal(ceiling.rate, ceiling.rate / meet if meet else self.frame.x_low,
                            "%s %s %s" % (name, number_text(ceiling.rate), unit),
                            LIMIT_COLOUR if self.overlay else TYPE_COLOURS[key],
                            FUSED_LINE if ceiling.fused else NON_FUSED_LINE)

    def _highest_rate(self):
        return max(y for _, y in _all_points(self.reports))

    def _series_of(self, key):
        return next((s for r in self.reports for s in r.series if s.key == key), None)

    def own_roofs(self, report):
        """A single run's roofs from its own best values, ridges marked."""
        ax = self.axes
        frame = self.frame
        bandwidth, compute_roofs = roofs(report)
        top_ridge = max(ridge for _, _, ridge in compute_roofs)
        # Each ridge label sits left of and above its point: every measurement
        # lies on or under the memory roof, so that corner is always empty.
        # Close peaks would put the labels on top of each other, so each one
        # keeps at least a line above the one below it.
        line_gap = (math.log10(frame.y_high) - math.log10(frame.y_low)) * 0.04
        label_heights = {}
        label_y = None
        for series, peak, ridge in sorted(compute_roofs, key=lambda roof: roof[1]):
            wanted = math.log10(peak) + line_gap * 0.5
            label_y = wanted if label_y is None else max(wanted, label_y + line_gap)
            label_heights[series.key] = 10 ** label_y
        for series, peak, ridge in compute_roofs:
            color = TYPE_COLOURS[series.key]
            ax.plot([ridge, frame.x_high], [peak, peak], color=color, linestyle=":",
                    linewidth=2.2,
                    label="%s roof: %s %s" % (series.label, number_text(peak),
                                              series.rate_unit))
            ax.plot([ridge], [peak], marker="o", markersize=9, markerfacecolor="white",
                    markeredgecolor=color, markeredgewidth=2.0, linestyle="none")
            ax.annotate("ridge %s ops/byte" % number_text(ridge),
                        xy=(ridge, peak), xytext=(ridge / 1.2, label_heights[series.key]),
                        color=color, fontsize=11, ha="right", va="center")
        # The memory roof: rate = bandwidth x intensity, up to the highest
        # ridge point, where the last compute roof takes over.
        ax.plot([frame.x_low, top_ridge], [bandwidth * frame.x_low, bandwidth * top_ridge],
                color="black", linestyle="--", linewidth=1.8,
                label="memory roof: %s GB/sec" % number_text(bandwidth))

    def runs_memory_roofs(self):
        """Several runs without limits: each run's best bandwidth."""
        for index, report in enumerate(self.reports):
            bandwidth = report.best_bandwidth()
            top = max(s.peak_rate() or 0.0 for s in report.series)
            self.diagonal(bandwidth, max(top / bandwidth, self.frame.x_low * 4),
                          "%s: %s GB/s" % (report.source, number_text(bandwidth)),
                          RUN_COLOURS[index % len(RUN_COLOURS)], ROOF_LINE, 1.2)

    def measured(self):
        """The reports' points, on top of every line."""
        for index, report in enumerate(self.reports):
            for series in report.series:
                points = series.points()
                if self.overlay:
                    style = dict(color=RUN_COLOURS[index % len(RUN_COLOURS)],
                                 linestyle=TYPE_LINES[series.key], markersize=5.5,
                                 linewidth=1.4, markerfacecolor="white")
                else:
                    style = dict(color=TYPE_COLOURS[series.key], markersize=6,
                                 linewidth=1.6, label="%s, measured" % series.label)
                # Above the labels' veils: a label never hides a measurement.
                self.axes.plot([x for x, _ in points], [y for _, y in points],
                               marker=TYPE_MARKERS[series.key], zorder=5, **style)

    # --- the words ----------------------------------------------------------

    def titles(self, notes):
        if self.overlay:
            lines = ["korvanta-cpu rooflines of %s" % plural(len(self.reports), "run")]
        else:
            lines = [line for line in title_of(self.reports[0]) if line]
        if self.limits is not None:
            lines.append("ceilings measured by " + self.limits.description())
        partial = not self.overlay and not self.reports[0].complete
        self.figure.suptitle("\n".join(lines), fontsize=15 if len(lines) < 3 else 14,
                             color=PARTIAL_COLOUR if partial else "black")
        if notes:
            wrapped = []
            for note in notes:
                wrapped += textwrap.wrap("Note: " + note, width=140, subsequent_indent="    ")
            self.axes.set_title("\n".join(wrapped), loc="left", fontsize=10.5,
                                color=PARTIAL_COLOUR)

    def axis_words(self):
        from matplotlib.ticker import FuncFormatter
        ax = self.axes
        plain = FuncFormatter(lambda value, _: "%g" % value)
        ax.xaxis.set_major_formatter(plain)
        ax.yaxis.set_major_formatter(plain)
        ax.grid(True, which="major", color="#cccccc")
        ax.tick_params(labelsize=12)
        units = sorted({s.rate_unit for r in self.reports for s in r.series})
        ax.set_xlabel("Operational intensity (operations per byte loaded)", fontsize=13)
        ax.set_ylabel("Throughput (%s, 10⁹ operations per second)" % " / ".join(units),
                      fontsize=13)

    def legends(self):
        """What was measured under the axes, where it hides nothing; the key
        to the lines in the lower right corner, which stays empty: there the
        intensity is high and the rate low."""
        from matplotlib.legend import Legend
        from matplotlib.lines import Line2D
        ax = self.axes
        below = dict(loc="upper center", bbox_to_anchor=(0.5, -0.09), fontsize=10.5,
                     frameon=False)
        if not self.overlay:
            ax.legend(ncol=len(self.reports[0].series) + (self.limits is None), **below)
            if self.limits is None:
                return
            keys = []
        else:
            runs = [Line2D([], [], color=RUN_COLOURS[i % len(RUN_COLOURS)], linewidth=2.5)
                    for i in range(len(self.reports))]
            measured = ax.legend(runs, [run_label(r) for r in self.reports], **below)
            for text, report in zip(measured.get_texts(), self.reports):
                if not report.complete:
                    text.set_color(PARTIAL_COLOUR)
            present = [key for key, _, _ in TYPES if self._series_of(key)]
            keys = [(Line2D([], [], color="black", marker=TYPE_MARKERS[key],
                            markerfacecolor="white", linestyle=TYPE_LINES[key]),
                     self._series_of(key).label) for key in present]
        if self.limits is not None:
            keys += [(Line2D([], [], color=LIMIT_COLOUR, linestyle=NON_FUSED_LINE),
                      "peak of separate multiplies and adds"),
                     (Line2D([], [], color=LIMIT_COLOUR, linestyle=FUSED_LINE),
                      "fused multiply-add peak (2 operations each)"),
                     (Line2D([], [], color=LIMIT_COLOUR, linestyle=READ_LINE),
                      "read rate of a cache level or of memory"),
                     (Line2D([], [], color="black", linestyle=ROOF_LINE), "memory roof")]
        else:
            keys += [(Line2D([], [], color="black", linestyle=ROOF_LINE),
                      "each run's best GB/sec")]
        # The axes' own legend is the one under them, which the layout makes
        # room for; the key is an extra artist inside the axes.
        ax.add_artist(Legend(ax, [h for h, _ in keys], [t for _, t in keys], loc="lower right",
                             fontsize=10, framealpha=0.9))

    def save(self, fmt):
        """The picture's bytes; the figure is closed then."""
        if self.labels:
            place_labels(self.figure, self.axes, self.labels)
        buffer = io.BytesIO()
        self.figure.savefig(buffer, format=fmt, dpi=FIGURE_DPI,
                            metadata=_metadata(fmt))
        self.plt.close(self.figure)
        picture = buffer.getvalue()
        if fmt == "png":
            picture = _small_png(picture)
        return picture


def _metadata(fmt):
    if fmt == "png":
        return {"Software": "korvanta-plot"}
    return {"Creator": "korvanta-plot", "Title": "korvanta-cpu roofline"}


def draw(reports, limits, notes):
    """The Picture of the reports: under the machine's limits when given,
    else a single run under its own roofs, or several under their memory
    roofs. notes are warnings shown above the axes."""
    picture = Picture(_setup_matplotlib(), reports, limits)
    if limits is not None:
        bandwidths = [level.rate for level in limits.read_levels]
        if limits.memory_roof is not None:
            bandwidths.append(limits.memory_roof)
        bandwidths = bandwidths or [r.best_bandwidth() for r in reports]
        picture.set_frame(_lines_frame(reports, bandwidths, [c.rate for c in limits.ceilings]))
        picture.machine_limits()
    elif len(reports) == 1:
        picture.set_frame(_own_roofs_frame(reports[0]))
        picture.own_roofs(reports[0])
    else:
        picture.set_frame(_lines_frame(reports, [r.best_bandwidth() for r in reports], []))
        picture.runs_memory_roofs()
    picture.measured()
    picture.titles(notes)
    picture.axis_words()
    picture.legends()
    return picture


def render(reports, limits, notes, fmt):
    """The picture as bytes in the given format ("png", "svg" or "pdf")."""
    return draw(reports, limits, notes).save(fmt)


def _small_png(picture):
    """The picture with a 256-colour palette: a third of the size, and the
    flat colours of a chart lose nothing visible."""
    try:
        from PIL import Image
    except ImportError:
        return picture
    image = Image.open(io.BytesIO(picture)).convert("RGB")
    buffer = io.BytesIO()
    image.quantize(colors=256, method=Image.Quantize.MEDIANCUT).save(
        buffer, format="PNG", optimize=True)
    return buffer.getvalue()
