"""The roofline picture of one report or several, with the machine's
measured limits when they are given (one machine for all runs, or one per
run), a user's own points, each cell's spread over several sweeps, and the
attainable rate of the exact work."""

import io
import math
import textwrap

from . import attainable, ceiling_lines
from .cache_served import measured_cache_served, roof_name
from .ceiling_lines import Member
from .element_types import BY_JSON_NAME, ELEMENT_TYPES, order_of
from .label_layout import LineLabel, Place, place_labels
from .point_bounds import share_text
from .texts import number_text, plural

# 12 x 8 inches at 100 dots per inch: a 1200 x 800 pixel PNG.
FIGURE_INCHES = (12.0, 8.0)
FIGURE_DPI = 100

# With several runs each run has a colour, and each type a marker and a line.
RUN_COLOURS = ("tab:blue", "tab:red", "tab:green", "tab:purple", "tab:brown",
               "tab:olive", "tab:cyan", "tab:pink", "tab:gray", "black")
LIMIT_COLOUR = "dimgray"
PARTIAL_COLOUR = "darkred"

NON_FUSED_LINE = "-"
FUSED_LINE = "-."
READ_LINE = (0, (4, 2, 1, 2))
ROOF_LINE = "--"
LINE_OF_STYLE = {"non-fused": NON_FUSED_LINE, "fused": FUSED_LINE, "read": READ_LINE,
                 "roof": ROOF_LINE}
WIDTH_OF_STYLE = {"non-fused": 1.8, "fused": 1.8, "read": 1.2, "roof": 1.8}
# A line drawn for several limits takes the style of its most telling one.
CEILING_PREFERENCE = ("non-fused", "fused")
DIAGONAL_PREFERENCE = ("roof", "read")
# Dashes of each colour of a line drawn in turns, in points.
TURN_DASH = 7.0
# The attainable curve: thin, under the measured points and the ceilings;
# dotted in its type's colour, or with several runs (whose colours are the
# runs') a thin pattern per type, unlike the measured lines' and the limits'.
ATTAINABLE_WIDTH = 1.0
ATTAINABLE_LINE = (0, (1, 1.2))
# Title lines longer than this many characters are wrapped.
TITLE_WIDTH = 100
POINT_MARKER = "*"
# The height of a row of the legend under the axes, in inches.
LEGEND_ROW_INCHES = 0.21
# Labels stand this factor above (or below) their line: a few pixels on a
# log axis.
LABEL_LIFT = 1.07
# The read of korvanta-bench's array where its sweep shows cache serving it:
# no memory read, whatever the document calls the level.
ARRAY_READ = "array read"


def setup_matplotlib():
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
    """A run's legend entry: its name, its banner and preamble."""
    text = report.label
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


def pairs_of(reports, limits):
    """(report, its limits or None) per report: limits is None, one
    MachineLimits for all reports, or a list with one per report."""
    if isinstance(limits, (list, tuple)):
        if len(limits) != len(reports):
            raise ValueError("%d limits for %d reports" % (len(limits), len(reports)))
        return list(zip(reports, limits))
    return [(report, limits) for report in reports]


def _diagonal_angle(slope):
    """The angle in data coordinates of a text along rate = slope x
    intensity, its anchor on that line; with transform_rotates_text the axes
    turn it into the angle on the screen (where every such line is parallel)."""
    return math.degrees(math.atan2(slope, 1.0))


class Frame:
    """The axes' extent."""

    def __init__(self, x_low, x_high, y_low, y_high):
        self.x_low, self.x_high, self.y_low, self.y_high = x_low, x_high, y_low, y_high

    @property
    def decades(self):
        return math.log10(self.y_high / self.y_low)


def _all_points(reports):
    return [p for report in reports for s in report.series for p in s.points()]


def _spread_ends(reports):
    return [(x, y) for report in reports for s in report.series
            for x, _, low, high in s.spreads() for y in (low, high) if y > 0]


def _own_roofs_frame(report, extra):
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


class Machine:
    """One limits document and the runs drawn under it."""

    def __init__(self, limits, runs, colour):
        self.limits = limits
        self.runs = runs             # the reports paired with it
        self.colour = colour         # every line's colour, or None: by kind

    def name(self):
        return ", ".join(run.label for run in self.runs)

    def top(self):
        return max([c.rate for c in self.limits.ceilings] or [None], key=lambda v: v or 0)

    def meet(self):
        """The bandwidth where the ceilings start: the roof, else the best read."""
        return self.limits.memory_roof or max(
            (level.rate for level in self.limits.read_levels), default=None)

    def curves(self):
        """The attainable curves, when a run of this machine has its array."""
        if any(attainable.why_not_drawn(run, self.limits) is None for run in self.runs):
            return attainable.curves(self.limits)
        return {}


class Picture:
    def __init__(self, plt, reports, pairs, points):
        self.plt = plt
        self.reports = reports
        self.points = list(points or [])
        self.overlay = len(reports) > 1
        self.machines = []
        for report, limits in pairs:
            if limits is None:
                continue
            machine = next((m for m in self.machines if m.limits is limits), None)
            if machine is None:
                machine = Machine(limits, [], None)
                self.machines.append(machine)
            machine.runs.append(report)
        if len(self.machines) > 1:
            for machine in self.machines:
                machine.colour = self.run_colour(machine.runs[0])
        self.labels = []             # LineLabel, placed in this order
        self.key_extras = []         # (handle, text) for the key, after the styles
        self.below_extras = []       # (handle, text) for the legend under the axes
        self.figure, self.axes = plt.subplots(figsize=FIGURE_INCHES, dpi=FIGURE_DPI,
                                              layout="constrained")

    def run_colour(self, report):
        return RUN_COLOURS[self.reports.index(report) % len(RUN_COLOURS)]

    # --- the lines --------------------------------------------------------

    def set_frame(self, frame):
        self.frame = frame
        ax = self.axes
        ax.set_xscale("log")
        ax.set_yscale("log")
        ax.set_xlim(frame.x_low, frame.x_high)
        ax.set_ylim(frame.y_low, frame.y_high)

    def _line(self, xs, ys, colours, style, width):
        """A line in one colour, or in turns of several."""
        if len(colours) == 1:
            self.axes.plot(xs, ys, color=colours[0], linestyle=LINE_OF_STYLE[style],
                           linewidth=width)
            return
        for colour, dashes in ceiling_lines.in_turns(colours, TURN_DASH):
            self.axes.plot(xs, ys, color=colour, linestyle=dashes, linewidth=width)

    def diagonal(self, bandwidth, x_end, label, colour, line, width, below=False):
        """rate = bandwidth x intensity up to x_end, labelled near its left
        end (for a run's own memory roof)."""
        frame = self.frame
        self.axes.plot([frame.x_low, x_end], [bandwidth * frame.x_low, bandwidth * x_end],
                       color=colour, linestyle=line, linewidth=width)
        self._diagonal_label(bandwidth, x_end, label, colour, below)

    def _diagonal_label(self, bandwidth, x_end, label, colour, below=False):
        """From the left edge rightwards along the line, up to its end: above
        it, or below (first below when asked)."""
        frame = self.frame
        steps = [frame.x_low * 1.3 * 1.6 ** k for k in range(12)]
        steps = [x for x in steps if x < x_end] or steps[:1]
        sides = (False, True) if not below else (True, False)
        places = []
        for x in steps:
            for side_below in sides:
                lift = 1.0 / LABEL_LIFT if side_below else LABEL_LIFT
                # The angle of the line through the anchor, parallel to this one.
                places.append(Place(x, bandwidth * x * lift, "left",
                                    "top" if side_below else "bottom",
                                    _diagonal_angle(bandwidth * lift)))
        text = self._text(places[0], label, colour, rotation=places[0].rotation,
                          transform_rotates_text=True, rotation_mode="anchor")
        self.labels.append(LineLabel(text, places, "diagonal", bandwidth,
                                     (frame.x_low, x_end)))

    def _horizontal_label(self, rate, x_start, label, colour):
        """Above its line at the right end, or below it, or further left along
        it, never left of where the line starts."""
        right = self.frame.x_high / 1.15
        places = []
        for k in range(12):
            x = right / 1.6 ** k
            places.append(Place(x, rate * LABEL_LIFT, "right", "bottom"))
            places.append(Place(x, rate / LABEL_LIFT, "right", "top"))
        text = self._text(places[0], label, colour)
        self.labels.append(LineLabel(text, places, "horizontal", rate,
                                     (x_start, self.frame.x_high)))

    def _text(self, place, label, colour, **style):
        # A veil behind the text keeps it legible where it crosses a line.
        return self.axes.text(place.x, place.y, label, color=colour, fontsize=10.5, zorder=4,
                              ha=place.ha, va=place.va,
                              bbox=dict(facecolor="white", edgecolor="none", alpha=0.7,
                                        pad=0.5), **style)

    def _members(self, machine):
        """The machine's ceilings and diagonals as members of shared lines."""
        limits = machine.limits
        single = machine.colour is None and not self.overlay
        ceilings = []
        for ceiling in limits.ceilings:
            element_type = BY_JSON_NAME[ceiling.json_type]
            colour = machine.colour or (element_type.colour if single else LIMIT_COLOUR)
            ceilings.append(Member(element_type.key, "FMA" if ceiling.fused else "",
                                   ceiling.rate, ceiling.unit, colour,
                                   "fused" if ceiling.fused else "non-fused",
                                   (order_of(ceiling.json_type), ceiling.fused)))
        cached = measured_cache_served(limits) is not None
        diagonals = [Member(ARRAY_READ if cached and level.level == "memory" else level.level,
                            "", level.rate, "GB/s", machine.colour or LIMIT_COLOUR,
                            "read", (1, -level.rate)) for level in limits.read_levels]
        if limits.memory_roof is not None:
            # "cache-served read of this 256 MiB array, 976 GB/s" below where
            # memory starts, else "memory roof 102 GB/s".
            diagonals.append(Member(roof_name(limits) + ("," if cached else ""), "",
                                    limits.memory_roof, "GB/s", machine.colour or "black",
                                    "roof", (0, 0)))
        return ceilings, diagonals

    def machine_limits(self):
        """Every machine's ceilings, read levels and memory roof. Each
        diagonal ends where it meets its machine's highest ceiling; each
        ceiling starts where it meets its machine's memory roof. Limits
        within 1 % share a label; lines that would cover each other are
        drawn as one, in turns of their colours."""
        horizontal, diagonal = [], []
        for index, machine in enumerate(self.machines):
            ceilings, diagonals = self._members(machine)
            horizontal += ceiling_lines.share_labels(ceilings, index)
            diagonal += ceiling_lines.share_labels(diagonals, index)
        shared = False
        in_turns = []
        decades = self.frame.decades
        x_low, x_high = self.frame.x_low, self.frame.x_high
        horizontal = ceiling_lines.meeting(horizontal, decades)
        diagonal = ceiling_lines.meeting(diagonal, decades)
        for cluster in horizontal:
            start = min(self._ceiling_start(group) for group in cluster)
            colours = ceiling_lines.cluster_colours(cluster)
            style = ceiling_lines.cluster_style(cluster, CEILING_PREFERENCE)
            rate = max(group.value for group in cluster)
            # Drawn from the right edge, so that the dashes of lines in turns
            # start together.
            self._line([x_high, start], [rate, rate], colours, style, WIDTH_OF_STYLE[style])
            shared = shared or sum(len(g.members) for g in cluster) > 1
            if len(colours) > 1:
                in_turns = in_turns or colours
        for cluster in diagonal:
            end = max(self._diagonal_end(group) for group in cluster)
            colours = ceiling_lines.cluster_colours(cluster)
            style = ceiling_lines.cluster_style(cluster, DIAGONAL_PREFERENCE)
            slope = max(group.value for group in cluster)
            self._line([x_low, end], [slope * x_low, slope * end], colours, style,
                       WIDTH_OF_STYLE[style])
            shared = shared or sum(len(g.members) for g in cluster) > 1
            if len(colours) > 1:
                in_turns = in_turns or colours
        # Labels: the ceilings' first, the diagonals' next, each on its own
        # line; machines whose lines meet with the same words share a label.
        for cluster in horizontal:
            for groups in self._same_words(cluster):
                self._horizontal_label(max(g.value for g in groups),
                                       min(self._ceiling_start(g) for g in groups),
                                       groups[0].label(), self._label_colour(groups))
        for cluster in diagonal:
            for groups in self._same_words(cluster):
                # A memory read alone sits close under the roof: its label goes below.
                below = [m.name for m in groups[0].members] in (["memory"], [ARRAY_READ])
                self._diagonal_label(max(g.value for g in groups),
                                     max(self._diagonal_end(g) for g in groups),
                                     groups[0].label(), self._label_colour(groups), below=below)
        if shared:
            self.key_extras.append(self._shared_line_key(in_turns))

    @staticmethod
    def _same_words(cluster):
        """The groups of a cluster by their label's words, in order."""
        found = {}
        for group in cluster:
            found.setdefault(group.label(), []).append(group)
        return list(found.values())

    def _label_colour(self, groups):
        colours = ceiling_lines.cluster_colours(groups)
        return colours[0] if len(colours) == 1 else LIMIT_COLOUR

    def _ceiling_start(self, group):
        meet = self.machines[group.machine].meet()
        return group.value / meet if meet else self.frame.x_low

    def _diagonal_end(self, group):
        top = self.machines[group.machine].top() or self._highest_rate()
        return top / group.value

    def _shared_line_key(self, colours):
        from matplotlib.lines import Line2D
        if colours:
            # The legend draws the tuple's lines one after the other: the
            # colours in turns, as along the line.
            handle = tuple(Line2D([], [], color=colour, linewidth=1.8) for colour in colours)
            return handle, "limits that meet: one line in turns of their colours; labels name each"
        return (Line2D([], [], color=LIMIT_COLOUR, linestyle=NON_FUSED_LINE),
                "limits that meet: one line; labels name each")

    def attainable_curves(self):
        """Per machine whose run has korvanta-bench's array: per type, the
        rate of each cell at the bound of its exact work."""
        from matplotlib.lines import Line2D
        drawn = set()
        for machine in self.machines:
            for json_type, points in sorted(machine.curves().items(),
                                            key=lambda item: order_of(item[0])):
                colour, line = self._curve_style(machine, BY_JSON_NAME[json_type])
                self.axes.plot([x for x, _ in points], [y for _, y in points], color=colour,
                               linestyle=line, linewidth=ATTAINABLE_WIDTH, zorder=3)
                if json_type not in drawn:
                    drawn.add(json_type)
                    handle_colour = colour if len(self.machines) == 1 else LIMIT_COLOUR
                    self.key_extras.append((Line2D([], [], color=handle_colour, linestyle=line,
                                                   linewidth=ATTAINABLE_WIDTH + 0.4),
                                            attainable.legend_text(json_type)))

    def _curve_style(self, machine, element_type):
        if machine.colour is None and not self.overlay:
            return element_type.colour, ATTAINABLE_LINE
        return machine.colour or LIMIT_COLOUR, element_type.attainable_line

    def curve_points(self):
        return [p for machine in self.machines for points in machine.curves().values()
                for p in points]

    def _highest_rate(self):
        return max(y for _, y in _all_points(self.reports))

    def _series_of(self, element_type):
        return next((s for r in self.reports for s in r.series
                     if s.element_type == element_type), None)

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
            color = series.element_type.colour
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
                          "%s: %s GB/s" % (report.label, number_text(bandwidth)),
                          RUN_COLOURS[index % len(RUN_COLOURS)], ROOF_LINE, 1.2)

    def measured(self):
        """The reports' points, on top of every line, with each point's
        spread from worst to best where the run had several sweeps."""
        bars = None
        sweeps = set()
        for index, report in enumerate(self.reports):
            for series in report.series:
                points = series.points()
                if self.overlay:
                    colour = RUN_COLOURS[index % len(RUN_COLOURS)]
                    style = dict(color=colour, linestyle=series.element_type.run_line,
                                 markersize=5.5, linewidth=1.4, markerfacecolor="white")
                else:
                    colour = series.element_type.colour
                    what = "median of %d sweeps" % report.sweeps if report.sweeps > 1 \
                        else "measured"
                    style = dict(color=colour, markersize=6, linewidth=1.6,
                                 label="%s, %s" % (series.label, what))
                # Above the labels' veils: a label never hides a measurement.
                self.axes.plot([x for x, _ in points], [y for _, y in points],
                               marker=series.element_type.marker, zorder=5, **style)
                # One sweep has no spread to show.
                spreads = series.spreads() if report.sweeps > 1 else []
                if spreads:
                    bars = self._spread_bars(spreads, colour)
                    sweeps.add(report.sweeps)
        if bars:
            counts = " or ".join(str(n) for n in sorted(sweeps))
            self.below_extras.append((bars, "worst to best of %s sweeps" % counts))

    def _spread_bars(self, spreads, colour):
        xs = [x for x, _, _, _ in spreads]
        ys = [y for _, y, _, _ in spreads]
        down = [max(y - low, 0.0) for _, y, low, _ in spreads]
        up = [max(high - y, 0.0) for _, y, _, high in spreads]
        return self.axes.errorbar(xs, ys, yerr=[down, up], fmt="none", ecolor=colour,
                                  elinewidth=1.3, capsize=3.5, capthick=1.3, zorder=4.5)

    def user_points(self):
        """The user's points: a star each, labelled with its name, and with
        one machine's limits what bounds it there."""
        from matplotlib.lines import Line2D
        for point in self.points:
            x, y = point.ops_per_byte, point.rate
            self.axes.plot([x], [y], marker=POINT_MARKER, markersize=15, color="black",
                           markeredgecolor="white", markeredgewidth=0.8, linestyle="none",
                           zorder=7)
            label = point.name
            shares = [(machine, share_text(point, machine.limits)) for machine in self.machines]
            shares = [(machine, text) for machine, text in shares if text]
            if len(self.machines) == 1 and shares:
                label += ": " + shares[0][1].split(" (")[0]
            places = [Place(x * 1.15, y, "left", "center"),
                      Place(x * 1.1, y * 1.12, "left", "bottom"),
                      Place(x * 1.1, y / 1.12, "left", "top"),
                      Place(x, y * 1.2, "center", "bottom"),
                      Place(x, y / 1.2, "center", "top"),
                      Place(x / 1.15, y, "right", "center"),
                      Place(x / 1.1, y * 1.12, "right", "bottom"),
                      Place(x / 1.1, y / 1.12, "right", "top")]
            text = self.axes.text(x, y, label, color="black", fontsize=10.5, zorder=6,
                                  bbox=dict(facecolor="white", edgecolor="none", alpha=0.8,
                                            pad=0.5))
            self.labels.append(LineLabel(text, places, "point", None))
            entry = "%s%s: %s ops/byte, %s %s" % (
                point.name, " (%s)" % point.json_type if point.json_type else "",
                number_text(x), number_text(y), point.unit)
            if len(self.machines) == 1 and shares:
                entry += "; " + shares[0][1]
            elif shares:
                entry += "; " + "; ".join("%s: %s" % (machine.name(), text)
                                          for machine, text in shares)
            self.below_extras.append((Line2D([], [], marker=POINT_MARKER, markersize=12,
                                             color="black", linestyle="none"), entry))

    def data_paths(self):
        """The measured lines and the user's points, which labels keep clear of."""
        paths = []
        for report in self.reports:
            for series in report.series:
                points = series.points()
                paths.append(([x for x, _ in points], [y for _, y in points]))
        paths += [([p.ops_per_byte], [p.rate]) for p in self.points]
        return [path for path in paths if path[0]]

    # --- the words ----------------------------------------------------------

    def titles(self, notes):
        if self.overlay:
            lines = ["korvanta-cpu rooflines of %s" % plural(len(self.reports), "run")]
        else:
            lines = [line for line in title_of(self.reports[0]) if line]
        if len(self.machines) == 1:
            lines.append("ceilings measured by " + self.machines[0].limits.description())
        elif self.machines:
            lines.append("ceilings of %d machines measured by korvanta-bench, each in its "
                         "run's colour" % len(self.machines))
        partial = not self.overlay and not self.reports[0].complete
        # A long processor name must not run off the picture.
        lines = [part for line in lines for part in textwrap.wrap(line, TITLE_WIDTH)]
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

    def _run_entry(self, report):
        text = run_label(report)
        machine = next((m for m in self.machines if report in m.runs), None)
        if machine is not None and len(self.machines) > 1:
            text += "\n    ceilings: " + machine.limits.description()
        return text

    def _roof_key(self):
        if any(measured_cache_served(m.limits) for m in self.machines):
            return "memory roof, or an array's cache-served read"
        return "memory roof"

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
            handles, texts = ax.get_legend_handles_labels()
            columns = len(self.reports[0].series) + (not self.machines)
        else:
            handles = [Line2D([], [], color=RUN_COLOURS[i % len(RUN_COLOURS)], linewidth=2.5)
                       for i in range(len(self.reports))]
            texts = [self._run_entry(r) for r in self.reports]
            columns = 1
        handles += [h for h, _ in self.below_extras]
        texts += [t for _, t in self.below_extras]
        if self.below_extras:
            # As many columns as fit the picture's width, about 160 characters
            # with each entry's handle and gap.
            longest = max(len(line) for text in texts for line in text.split("\n"))
            columns = max(1, min(len(texts), 160 // (longest + 8)))
        measured = ax.legend(handles, texts, ncol=columns, **below)
        # Entries in more than two rows get room of their own: the figure
        # grows, the axes keep their height.
        rows = sum(max(len(text.split("\n")) for text in texts[start:start + columns])
                   for start in range(0, len(texts), columns))
        if rows > 2:
            width, height = FIGURE_INCHES
            self.figure.set_size_inches(width, height + (rows - 2) * LEGEND_ROW_INCHES)
        if self.overlay:
            for text, report in zip(measured.get_texts(), self.reports):
                if not report.complete:
                    text.set_color(PARTIAL_COLOUR)
        if not self.overlay and not self.machines:
            return
        keys = []
        if self.overlay:
            present = [element for element in ELEMENT_TYPES if self._series_of(element)]
            keys = [(Line2D([], [], color="black", marker=element.marker,
                            markerfacecolor="white", linestyle=element.run_line),
                     element.label) for element in present]
        if self.machines:
            colour = LIMIT_COLOUR
            keys += [(Line2D([], [], color=colour, linestyle=NON_FUSED_LINE),
                      "peak of separate multiplies and adds"),
                     (Line2D([], [], color=colour, linestyle=FUSED_LINE),
                      "fused multiply-add peak (2 operations each)"),
                     (Line2D([], [], color=colour, linestyle=READ_LINE),
                      "read rate of a cache level or of memory"),
                     (Line2D([], [], color="black", linestyle=ROOF_LINE), self._roof_key())]
            keys += self.key_extras
        else:
            keys += [(Line2D([], [], color="black", linestyle=ROOF_LINE),
                      "each run's best GB/sec")]
        # The axes' own legend is the one under them, which the layout makes
        # room for; the key is an extra artist inside the axes.
        from matplotlib.legend_handler import HandlerTuple
        ax.add_artist(Legend(ax, [h for h, _ in keys], [t for _, t in keys], loc="lower right",
                             fontsize=10, framealpha=0.9,
                             handler_map={tuple: HandlerTuple(ndivide=None, pad=0)}))

    def save(self, fmt):
        """The picture's bytes; the figure is closed then."""
        if self.labels:
            place_labels(self.figure, self.axes, self.labels, self.data_paths())
        return figure_bytes(self.plt, self.figure, fmt, "korvanta-cpu roofline")


def figure_bytes(plt, figure, fmt, title):
    """A drawn figure's bytes in the given format; the figure is closed then."""
    buffer = io.BytesIO()
    figure.savefig(buffer, format=fmt, dpi=FIGURE_DPI, metadata=_metadata(fmt, title))
    plt.close(figure)
    picture = buffer.getvalue()
    if fmt == "png":
        picture = _small_png(picture)
    return picture


def _metadata(fmt, title):
    if fmt == "png":
        return {"Software": "korvanta-plot"}
    return {"Creator": "korvanta-plot", "Title": title}


def draw(reports, limits, notes, points=()):
    """The Picture of the reports: under the machines' limits when given
    (limits: None, one MachineLimits for all, or a list with one per
    report), else a single run under its own roofs, or several under their
    memory roofs; the user's points on top. notes are warnings shown above
    the axes."""
    picture = Picture(setup_matplotlib(), reports, pairs_of(reports, limits), points)
    extra = [(p.ops_per_byte, p.rate) for p in picture.points] + _spread_ends(reports)
    if picture.machines:
        bandwidths = []
        ceilings = []
        for machine in picture.machines:
            bandwidths += [level.rate for level in machine.limits.read_levels]
            if machine.limits.memory_roof is not None:
                bandwidths.append(machine.limits.memory_roof)
            ceilings += [c.rate for c in machine.limits.ceilings]
        bandwidths = bandwidths or [r.best_bandwidth() for r in reports]
        picture.set_frame(_lines_frame(reports, bandwidths, ceilings,
                                       extra + picture.curve_points()))
        picture.machine_limits()
        picture.attainable_curves()
    elif len(reports) == 1:
        picture.set_frame(_own_roofs_frame(reports[0], extra))
        picture.own_roofs(reports[0])
    else:
        picture.set_frame(_lines_frame(reports, [r.best_bandwidth() for r in reports], [],
                                       extra))
        picture.runs_memory_roofs()
    picture.measured()
    picture.user_points()
    picture.titles(notes)
    picture.axis_words()
    picture.legends()
    return picture


def render(reports, limits, notes, fmt, points=()):
    """The picture as bytes in the given format ("png", "svg" or "pdf")."""
    return draw(reports, limits, notes, points).save(fmt)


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
