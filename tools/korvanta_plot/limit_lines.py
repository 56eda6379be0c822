"""The limit lines of the roofline picture: a single run's own roofs, each
run's memory roof, or the machines' measured ceilings, read rates and memory
roofs with their labels, and the attainable curves."""

import math

from . import attainable, ceiling_lines
from .cache_served import measured_cache_served, roof_name
from .ceiling_lines import Member
from .element_types import BY_JSON_NAME, order_of
from .label_layout import LineLabel, Place
from .picture_style import (FUSED_LINE, LIMIT_COLOUR, NON_FUSED_LINE, READ_LINE, ROOF_LINE,
                            run_colour)
from .roofline_legend import meeting_lines_key
from .texts import number_text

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
# Labels stand this factor above (or below) their line: a few pixels on a
# log axis.
LABEL_LIFT = 1.07
# The read of korvanta-bench's array where its sweep shows cache serving it:
# no memory read, whatever the document calls the level.
ARRAY_READ = "array read"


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


class LimitLines:
    """Draws the limits on the axes within the frame; the labels it makes go
    to labels, to be placed once everything is drawn, and the entries its
    lines need in the key to key_extras."""

    def __init__(self, axes, frame, reports, machines, labels, key_extras):
        self.axes = axes
        self.frame = frame
        self.reports = reports
        self.machines = machines
        self.overlay = len(reports) > 1
        self.labels = labels
        self.key_extras = key_extras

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
            self.key_extras.append(meeting_lines_key(in_turns))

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

    def _highest_rate(self):
        return max(y for report in self.reports for s in report.series for _, y in s.points())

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
                          run_colour(index), ROOF_LINE, 1.2)
