"""The roofline picture of one report or several, with the machine's
measured limits when they are given (one machine for all runs, or one per
run), a user's own points, each cell's spread over several sweeps, and the
attainable rate of the exact work. The frame, the limit lines and the
legends are drawn by modules of their own; here the measurements go on top
of them."""

from .figure_file import figure_bytes, setup_matplotlib
from .label_layout import LineLabel, Place, place_labels
from .limit_lines import LimitLines
from .picture_style import run_colour
from .point_bounds import share_text
from .roofline_frame import (draw_titles, label_axes, machines_frame, new_figure,
                             own_roofs_frame, runs_frame, set_frame, spread_ends)
from .roofline_legend import draw_legends
from .roofline_machines import machines_of, pairs_of
from .texts import number_text

POINT_MARKER = "*"


class Picture:
    def __init__(self, plt, reports, pairs, points):
        self.plt = plt
        self.reports = reports
        self.points = list(points or [])
        self.overlay = len(reports) > 1
        self.machines = machines_of(reports, pairs)
        self.labels = []             # LineLabel, placed in this order
        self.key_extras = []         # (handle, text) for the key, after the styles
        self.below_extras = []       # (handle, text) for the legend under the axes
        self.figure, self.axes = new_figure(plt)

    def measured(self):
        """The reports' points, on top of every line, with each point's
        spread from worst to best where the run had several sweeps."""
        bars = None
        sweeps = set()
        for index, report in enumerate(self.reports):
            for series in report.series:
                points = series.points()
                if self.overlay:
                    colour = run_colour(index)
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

    def save(self, fmt):
        """The picture's bytes; the figure is closed then."""
        if self.labels:
            place_labels(self.figure, self.axes, self.labels, self.data_paths())
        return figure_bytes(self.plt, self.figure, fmt, "korvanta-cpu roofline")


def draw(reports, limits, notes, points=()):
    """The Picture of the reports: under the machines' limits when given
    (limits: None, one MachineLimits for all, or a list with one per
    report), else a single run under its own roofs, or several under their
    memory roofs; the user's points on top. notes are warnings shown above
    the axes."""
    picture = Picture(setup_matplotlib(), reports, pairs_of(reports, limits), points)
    extra = [(p.ops_per_byte, p.rate) for p in picture.points] + spread_ends(reports)
    if picture.machines:
        frame = machines_frame(reports, picture.machines, extra)
    elif len(reports) == 1:
        frame = own_roofs_frame(reports[0], extra)
    else:
        frame = runs_frame(reports, extra)
    set_frame(picture.axes, frame)
    lines = LimitLines(picture.axes, frame, reports, picture.machines, picture.labels,
                       picture.key_extras)
    if picture.machines:
        lines.machine_limits()
        lines.attainable_curves()
    elif len(reports) == 1:
        lines.own_roofs(reports[0])
    else:
        lines.runs_memory_roofs()
    picture.measured()
    picture.user_points()
    draw_titles(picture.figure, picture.axes, reports, picture.machines, notes)
    label_axes(picture.axes, reports)
    draw_legends(picture.figure, picture.axes, reports, picture.machines,
                 picture.below_extras, picture.key_extras)
    return picture


def render(reports, limits, notes, fmt, points=()):
    """The picture as bytes in the given format ("png", "svg" or "pdf")."""
    return draw(reports, limits, notes, points).save(fmt)

