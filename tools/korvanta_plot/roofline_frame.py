"""The frame of the roofline picture: the figure, the extent and log scales
of its axes, its titles and the words along its axes."""

import math
import textwrap

from .figure_file import FIGURE_DPI
from .limit_lines import roofs
from .picture_style import PARTIAL_COLOUR
from .roofline_machines import curve_points
from .texts import plural

# 12 x 8 inches: a 1200 x 800 pixel PNG.
FIGURE_INCHES = (12.0, 8.0)
# Title lines longer than this many characters are wrapped.
TITLE_WIDTH = 100


def new_figure(plt):
    """The figure and its axes, laid out to make room for the legend under them."""
    return plt.subplots(figsize=FIGURE_INCHES, dpi=FIGURE_DPI, layout="constrained")


class Frame:
    """The axes' extent."""

    def __init__(self, x_low, x_high, y_low, y_high):
        self.x_low, self.x_high, self.y_low, self.y_high = x_low, x_high, y_low, y_high

    @property
    def decades(self):
        return math.log10(self.y_high / self.y_low)


def set_frame(axes, frame):
    axes.set_xscale("log")
    axes.set_yscale("log")
    axes.set_xlim(frame.x_low, frame.x_high)
    axes.set_ylim(frame.y_low, frame.y_high)


def _all_points(reports):
    return [p for report in reports for s in report.series for p in s.points()]


def spread_ends(reports):
    """The worst and best rates of the points with a spread, which the frame
    must hold too."""
    return [(x, y) for report in reports for s in report.series
            for x, _, low, high in s.spreads() for y in (low, high) if y > 0]


def own_roofs_frame(report, extra):
    """The extent of a single run drawn with its own roofs."""
    bandwidth, compute_roofs = roofs(report)
    points = _all_points([report]) + extra
    xs = [x for x, _ in points] + [ridge for _, _, ridge in compute_roofs]
    x_low, x_high = min(xs) / 2.0, max(xs) * 2.0
    # Room for the ridge labels, which stand left of their points.
    x_low = min(x_low, min(ridge for _, _, ridge in compute_roofs) / 12.0)
    y_low = min(min(y for _, y in points), bandwidth * x_low) / 2.0
    y_high = max([peak for _, peak, _ in compute_roofs] + [y for _, y in points]) * 3.0
    return Frame(x_low, x_high, y_low, y_high)


def machines_frame(reports, machines, extra):
    """The extent of runs drawn under their machines' limits and attainable
    curves."""
    bandwidths = []
    ceilings = []
    for machine in machines:
        bandwidths += [level.rate for level in machine.limits.read_levels]
        if machine.limits.memory_roof is not None:
            bandwidths.append(machine.limits.memory_roof)
        ceilings += [c.rate for c in machine.limits.ceilings]
    bandwidths = bandwidths or [r.best_bandwidth() for r in reports]
    return _lines_frame(reports, bandwidths, ceilings, extra + curve_points(machines))


def runs_frame(reports, extra):
    """The extent of several runs drawn under their own memory roofs."""
    return _lines_frame(reports, [r.best_bandwidth() for r in reports], [], extra)


def _lines_frame(reports, bandwidths, ceilings, extra):
    """The extent of runs drawn under given diagonals and horizontal lines,
    with room left of the points for the diagonals' labels and right of them
    for the others'."""
    points = _all_points(reports) + extra
    x_low = min(x for x, _ in points) / 16.0
    # The ceilings' labels stand at the right end: room for them beyond the
    # last points.
    x_high = max(x for x, _ in points) * 10.0
    y_low = min(min(y for _, y in points), min(bandwidths) * x_low) / 2.0
    y_high = max([y for _, y in points] + list(ceilings)) * 3.0
    return Frame(x_low, x_high, y_low, y_high)


def title_of(report):
    """The two title lines of a single run: the run, then how it was set up."""
    first = "korvanta-cpu roofline"
    if report.version:
        first += " (%s)" % report.version
    details = [text for text in (report.setup_text(), report.partial_text()) if text]
    return first, ", ".join(details)


def draw_titles(figure, axes, reports, machines, notes):
    """The picture's title over the figure, the notes over the axes."""
    overlay = len(reports) > 1
    if overlay:
        lines = ["korvanta-cpu rooflines of %s" % plural(len(reports), "run")]
    else:
        lines = [line for line in title_of(reports[0]) if line]
    if len(machines) == 1:
        lines.append("ceilings measured by " + machines[0].limits.description())
    elif machines:
        lines.append("ceilings of %d machines measured by korvanta-bench, each in its "
                     "run's colour" % len(machines))
    partial = not overlay and not reports[0].complete
    # A long processor name must not run off the picture.
    lines = [part for line in lines for part in textwrap.wrap(line, TITLE_WIDTH)]
    figure.suptitle("\n".join(lines), fontsize=15 if len(lines) < 3 else 14,
                    color=PARTIAL_COLOUR if partial else "black")
    if notes:
        wrapped = []
        for note in notes:
            wrapped += textwrap.wrap("Note: " + note, width=140, subsequent_indent="    ")
        axes.set_title("\n".join(wrapped), loc="left", fontsize=10.5, color=PARTIAL_COLOUR)


def label_axes(axes, reports):
    """Plain numbers on both log axes, the grid, and what each axis means."""
    from matplotlib.ticker import FuncFormatter
    plain = FuncFormatter(lambda value, _: "%g" % value)
    axes.xaxis.set_major_formatter(plain)
    axes.yaxis.set_major_formatter(plain)
    axes.grid(True, which="major", color="#cccccc")
    axes.tick_params(labelsize=12)
    units = sorted({s.rate_unit for r in reports for s in r.series})
    axes.set_xlabel("Operational intensity (operations per byte loaded)", fontsize=13)
    axes.set_ylabel("Throughput (%s, 10⁹ operations per second)" % " / ".join(units),
                    fontsize=13)
