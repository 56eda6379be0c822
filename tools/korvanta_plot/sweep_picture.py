"""The picture of korvanta-bench's working-set sweep, of one limits file or
several: (a) the whole team's read against the working set's size, with the
plateaus the sweep found, the cache sizes the system reports, where memory
starts and the array the limits were measured on; (b) memory's read against
threads, beside linear scaling from one thread."""

import math
import textwrap

from .figure_file import FIGURE_DPI, figure_bytes, setup_matplotlib
from .label_layout import LineLabel, Place, place_labels
from .picture_style import PARTIAL_COLOUR, run_colour
from .texts import binary_size_text, number_text, plural

FIGURE_INCHES = (13.0, 8.0)
# Panel (a) is the one with words on its lines: it gets the room.
PANEL_WIDTHS = (2.3, 1.0)
# One machine: each kind of mark in a colour of its own. Several machines:
# each machine's marks in its colour, the kinds told apart by their lines.
READ_COLOUR = "tab:blue"
PLATEAU_COLOUR = "black"
REPORTED_COLOUR = "dimgray"
MEMORY_FROM_COLOUR = "tab:red"
ARRAY_COLOUR = "tab:green"
PLATEAU_LINE = "-"
REPORTED_LINE = (0, (1, 2))
MEMORY_FROM_LINE = (0, (6, 3))
ARRAY_LINE = "-"
IDEAL_ALPHA = 0.35
# Labels stand this factor from their line: a few pixels on a log axis.
LABEL_LIFT = 1.07
# At most this many labelled sizes along the horizontal axis.
SIZE_TICKS = 10
TITLE_WIDTH = 110
# Notes are wrapped to the width of panel (a), above which they stand.
NOTE_WIDTH = 110
# The machines' legend entries are wrapped to the width of panel (b).
MACHINE_ENTRY_WIDTH = 50


def why_not_drawn(limits):
    """Why a limits file gives no sweep to draw, to follow its name
    ("bench.json has ..."), or None when it does."""
    sweep = limits.working_set_sweep
    if sweep is None:
        return limits.sweep_absence or "has no working-set sweep"
    if not sweep.sizes:
        return "has a working-set sweep that read no size"
    return None


class Machine:
    """One limits file's sweep and how it is drawn."""

    def __init__(self, name, limits, colour):
        self.name = name
        self.limits = limits
        self.sweep = limits.working_set_sweep
        self.colour = colour         # every mark's colour, or None: by kind

    def colour_of(self, kind_colour):
        return self.colour or kind_colour

    def how(self):
        """How the sweep was made, e.g. "33 sizes, best of 5 reads each,
        plateaus within 5 %, 6.1 s"."""
        sweep = self.sweep
        text = "%s, best of %s each, plateaus within %.0f %%" % (
            plural(len(sweep.sizes), "size"), plural(sweep.repetitions, "read"),
            100 * sweep.noise)
        if sweep.seconds is not None:
            text += ", %.1f s" % sweep.seconds
        return text

    def entry(self):
        """The legend's words for this machine, e.g. "a.json: AMD EPYC,
        AVX-512, 2 threads; 33 sizes, ..."."""
        threads = plural(self.sweep.threads, "thread")
        return "%s: %s, %s; %s" % (self.name, self.limits.machine_text(), threads, self.how())

    def notes(self, several):
        """What the reader must know about this sweep: where it stopped
        short, and why the array has the size it has."""
        sweep = self.sweep
        found = []
        if sweep.memory_from_bytes is None:
            found.append("memory's plateau not found: %s at %s, the largest size read"
                         % ("the read was still falling" if not sweep.settled else
                            "the read had settled but not on memory's plateau",
                            binary_size_text(sweep.largest())))
        if sweep.stopped_at_cap:
            found.append("the sweep stopped at the %s that memory allowed it, before the read "
                         "settled" % binary_size_text(sweep.cap_bytes))
        if self.limits.size_choice:
            found.append("the array's size was chosen by --size auto: %s"
                         % self.limits.size_choice)
        return [(self.name + ": " if several else "") + note for note in found]


def _size_ticks(low, high):
    """Powers of two between low and high, every second or fourth one so
    that at most SIZE_TICKS are labelled: 256 KiB, 1 MiB, 4 MiB, ..."""
    first, last = math.ceil(math.log2(low)), math.floor(math.log2(high))
    step = 2
    while (last - first) // step + 1 > SIZE_TICKS:
        step *= 2
    first += (-first) % 2
    return [2.0 ** k for k in range(first, last + 1, step)]


class SweepPicture:
    def __init__(self, plt, machines):
        self.plt = plt
        self.machines = machines
        self.several = len(machines) > 1
        self.figure, (self.sizes_axes, self.threads_axes) = plt.subplots(
            1, 2, figsize=FIGURE_INCHES, dpi=FIGURE_DPI, layout="constrained",
            gridspec_kw={"width_ratios": PANEL_WIDTHS})
        self.labels = []             # LineLabel of panel (a), placed in this order
        self.data_paths = []         # (xs, ys) of the reads, which labels keep clear of

    # --- (a) the read by working-set size --------------------------------

    def _frame(self):
        sizes, rates = [], []
        for machine in self.machines:
            sweep = machine.sweep
            sizes += sweep.sizes + [size for _, size in machine.limits.machine_caches()]
            sizes += [size for size in (machine.limits.array_bytes, sweep.memory_from_bytes)
                      if size]
            rates += [value for read in sweep.reads for value in (read.best, read.worst)
                      if value]
            rates += [plateau.rate for plateau in sweep.plateaus]
        # Room above the curve for the vertical marks' labels.
        return min(sizes) / 1.6, max(sizes) * 1.6, min(rates) / 2.0, max(rates) * 6.0

    def sizes_panel(self):
        ax = self.sizes_axes
        x_low, x_high, y_low, y_high = self._frame()
        ax.set_xscale("log", base=2)
        ax.set_yscale("log")
        ax.set_xlim(x_low, x_high)
        ax.set_ylim(y_low, y_high)
        for machine in self.machines:
            self._reads(machine)
        for machine in self.machines:
            self._plateaus(machine)
        for machine in self.machines:
            self._size_marks(machine, y_high)
        # The panel's name inside its top left corner, placed before the
        # other labels so that they keep clear of it; the notes go above.
        corner = Place(x_low * 1.08, y_high / 1.12, "left", "top")
        caption = ax.text(corner.x, corner.y, "(a) read of the whole team by working-set size",
                          ha=corner.ha, va=corner.va, fontsize=12, zorder=6,
                          bbox=dict(facecolor="white", edgecolor="none", alpha=0.75, pad=0.5))
        self.labels.insert(0, LineLabel(caption, [corner], "caption", None))
        ax.set_xlabel("Working set of the whole team", fontsize=12)
        ax.set_ylabel("Read bandwidth (GB/s, 10⁹ bytes per second)", fontsize=12)
        self._size_axis_words(x_low, x_high)

    def _reads(self, machine):
        sweep = machine.sweep
        points = [(size, read) for size, read in zip(sweep.sizes, sweep.reads)
                  if read.best is not None]
        xs = [size for size, _ in points]
        best = [read.best for _, read in points]
        colour = machine.colour_of(READ_COLOUR)
        self.sizes_axes.plot(xs, best, color=colour, marker="o", markersize=5, linewidth=1.0,
                             zorder=5)
        # The bar from the worst read up to the best, drawn at the best.
        down = [read.best - read.worst if read.worst is not None else 0.0 for _, read in points]
        self.sizes_axes.errorbar(xs, best, yerr=[down, [0.0] * len(xs)], fmt="none",
                                 ecolor=colour, elinewidth=1.1, capsize=2.5, zorder=4.5)
        self.data_paths.append((xs, best))

    def _plateaus(self, machine):
        for plateau in machine.sweep.plateaus:
            colour = machine.colour_of(MEMORY_FROM_COLOUR if plateau.memory else PLATEAU_COLOUR)
            # A plateau of one size still shows as a short segment.
            start, end = plateau.from_bytes / 1.1, plateau.to_bytes * 1.1
            self.sizes_axes.plot([start, end], [plateau.rate, plateau.rate], color=colour,
                                 linestyle=PLATEAU_LINE, linewidth=3.0, alpha=0.55, zorder=3)
            middle = math.sqrt(start * end)
            places = [Place(middle, plateau.rate * LABEL_LIFT, "center", "bottom"),
                      Place(middle, plateau.rate / LABEL_LIFT, "center", "top"),
                      Place(start, plateau.rate * LABEL_LIFT, "left", "bottom"),
                      Place(end, plateau.rate * LABEL_LIFT, "right", "bottom"),
                      Place(start, plateau.rate / LABEL_LIFT, "left", "top"),
                      Place(end, plateau.rate / LABEL_LIFT, "right", "top")]
            self._label(places, "%s %s GB/s" % (plateau.name, number_text(plateau.rate)),
                        colour, "horizontal", plateau.rate)

    def _size_marks(self, machine, y_high):
        """The vertical marks: the cache sizes the system reports (the whole
        machine's), where memory starts, and the array of the limits."""
        marks = [(size, "L%d reported %s" % (level, binary_size_text(size)),
                  machine.colour_of(REPORTED_COLOUR), REPORTED_LINE, 1.2)
                 for level, size in machine.limits.machine_caches()]
        sweep = machine.sweep
        if sweep.memory_from_bytes is not None:
            marks.append((sweep.memory_from_bytes,
                          "memory from %s" % binary_size_text(sweep.memory_from_bytes),
                          machine.colour_of(MEMORY_FROM_COLOUR), MEMORY_FROM_LINE, 1.6))
        if machine.limits.array_bytes:
            marks.append((machine.limits.array_bytes,
                          "this array %s" % binary_size_text(machine.limits.array_bytes),
                          machine.colour_of(ARRAY_COLOUR), ARRAY_LINE, 1.8))
        for size, text, colour, line, width in marks:
            self.sizes_axes.axvline(size, color=colour, linestyle=line, linewidth=width,
                                    zorder=2)
            # Down from the top, left of the line or right of it, then lower.
            places = []
            for k in range(6):
                y = y_high / 1.15 / 1.8 ** k
                places.append(Place(size / 1.04, y, "right", "bottom", 90))
                places.append(Place(size * 1.04, y, "right", "top", 90))
            self._label(places, text, colour, "vertical", size)

    def _label(self, places, text, colour, kind, value):
        first = places[0]
        artist = self.sizes_axes.text(
            first.x, first.y, text, color=colour, fontsize=10, zorder=6, ha=first.ha,
            va=first.va, rotation=first.rotation or 0, rotation_mode="anchor",
            bbox=dict(facecolor="white", edgecolor="none", alpha=0.75, pad=0.5))
        self.labels.append(LineLabel(artist, places, kind, value))

    def _size_axis_words(self, x_low, x_high):
        from matplotlib.ticker import FixedLocator, FuncFormatter, NullFormatter
        ax = self.sizes_axes
        ax.xaxis.set_major_locator(FixedLocator(_size_ticks(x_low, x_high)))
        ax.xaxis.set_major_formatter(FuncFormatter(lambda value, _: binary_size_text(value)))
        ax.xaxis.set_minor_locator(FixedLocator(
            [2.0 ** k for k in range(math.floor(math.log2(x_low)),
                                     math.ceil(math.log2(x_high)) + 1)]))
        ax.xaxis.set_minor_formatter(NullFormatter())
        ax.yaxis.set_major_formatter(FuncFormatter(lambda value, _: "%g" % value))
        # The curve spans a decade or two: 200 and 500 labelled too.
        ax.yaxis.set_minor_formatter(FuncFormatter(
            lambda value, _: "%g" % value if ("%.0e" % value)[0] in "25" else ""))
        ax.grid(True, which="major", color="#cccccc")
        ax.tick_params(which="both", labelsize=11)

    # --- (b) memory's read by threads ------------------------------------

    def threads_panel(self):
        from matplotlib.ticker import FixedLocator, FuncFormatter
        ax = self.threads_axes
        counts = set()
        top = 0.0
        for machine in self.machines:
            reads = [(threads, read) for threads, read in machine.sweep.memory_by_threads
                     if read.best is not None]
            if not reads:
                continue
            colour = machine.colour_of(READ_COLOUR)
            xs = [threads for threads, _ in reads]
            best = [read.best for _, read in reads]
            counts.update(xs)
            top = max([top] + best)
            ax.plot(xs, best, color=colour, marker="o", markersize=6, linewidth=1.2, zorder=5)
            down = [read.best - read.worst if read.worst is not None else 0.0
                    for _, read in reads]
            ax.errorbar(xs, best, yerr=[down, [0.0] * len(xs)], fmt="none", ecolor=colour,
                        elinewidth=1.1, capsize=3, zorder=4.5)
            for x, y in zip(xs, best):
                ax.annotate(number_text(y), (x, y), xytext=(0, 6), textcoords="offset points",
                            ha="center", va="bottom", fontsize=9, color=colour)
            one = next((read.best for threads, read in reads if threads == 1), None)
            if one is not None:
                # What the threads would read if memory kept up with them.
                ax.plot([1, max(xs)], [one, one * max(xs)], color=colour, alpha=IDEAL_ALPHA,
                        linewidth=1.2, linestyle=(0, (4, 2)), zorder=3)
        sizes = sorted({m.sweep.memory_by_threads_bytes for m in self.machines
                        if m.sweep.memory_by_threads})
        title = "(b) memory's read by threads"
        if sizes:
            title += "\n     %s working set" % " or ".join(binary_size_text(s) for s in sizes)
        ax.text(0.02, 0.98, title, transform=ax.transAxes, ha="left", va="top", fontsize=12,
                zorder=6, bbox=dict(facecolor="white", edgecolor="none", alpha=0.75, pad=0.5))
        ax.set_xlabel("Threads", fontsize=12)
        ax.set_ylabel("Read bandwidth (GB/s)", fontsize=12)
        ax.grid(True, color="#cccccc")
        ax.tick_params(labelsize=11)
        if not counts:
            ax.text(0.5, 0.5, "no read by threads in the file", transform=ax.transAxes,
                    ha="center", va="center", fontsize=11, color=PARTIAL_COLOUR)
            ax.set_xticks([])
            ax.set_yticks([])
            return
        ax.set_xlim(0, max(counts) * 1.08 + 0.5)
        # The ideal line runs on out of the top: what matters is where the
        # reads leave it.
        ax.set_ylim(0, top * 1.3)
        ax.xaxis.set_major_locator(FixedLocator(sorted(counts)))
        ax.xaxis.set_major_formatter(FuncFormatter(lambda value, _: "%d" % value))

    # --- the words -------------------------------------------------------

    def titles(self, notes):
        if self.several:
            lines = ["korvanta-bench working-set sweeps of %d machines, each in its colour"
                     % len(self.machines)]
        else:
            machine = self.machines[0]
            lines = ["korvanta-bench working-set sweep",
                     "%s; %s" % (machine.limits.description(), machine.how())]
        lines = [part for line in lines for part in textwrap.wrap(line, TITLE_WIDTH)]
        self.figure.suptitle("\n".join(lines), fontsize=14)
        if notes:
            wrapped = []
            for note in notes:
                wrapped += textwrap.wrap("Note: " + note, width=NOTE_WIDTH,
                                         subsequent_indent="    ")
            self.sizes_axes.set_title("\n".join(wrapped), loc="left", fontsize=10,
                                      color=PARTIAL_COLOUR)

    def legend(self):
        """Under the panels: what each kind of mark is, and each machine."""
        from matplotlib.lines import Line2D
        single = self.machines[0] if not self.several else None
        colour = (lambda kind: kind) if single else (lambda kind: "dimgray")
        handles = [Line2D([], [], color=colour(READ_COLOUR), marker="o", markersize=5),
                   Line2D([], [], color=colour(PLATEAU_COLOUR), linewidth=3.0, alpha=0.55),
                   Line2D([], [], color=colour(REPORTED_COLOUR), linestyle=REPORTED_LINE),
                   Line2D([], [], color=colour(MEMORY_FROM_COLOUR), linestyle=MEMORY_FROM_LINE),
                   Line2D([], [], color=colour(ARRAY_COLOUR), linestyle=ARRAY_LINE,
                          linewidth=1.8),
                   Line2D([], [], color=colour(READ_COLOUR), alpha=IDEAL_ALPHA,
                          linestyle=(0, (4, 2)))]
        texts = ["best read, bar down to the worst",
                 "plateau the sweep found (median of its best reads)",
                 "cache size the system reports, whole machine",
                 "where memory's plateau starts",
                 "the array the limits were measured on",
                 "linear scaling from 1 thread"]
        # Under the axes, where it hides nothing; the layout makes room.
        below = dict(loc="upper left", bbox_to_anchor=(0.0, -0.08), fontsize=10, frameon=False)
        self.sizes_axes.legend(handles, texts, ncol=2, **below)
        if self.several:
            # The machines under the narrower panel, each entry wrapped to it.
            self.threads_axes.legend(
                [Line2D([], [], color=m.colour, linewidth=2.5) for m in self.machines],
                ["\n".join(textwrap.wrap(m.entry(), MACHINE_ENTRY_WIDTH)) for m in self.machines],
                **below)

    def save(self, fmt):
        if self.labels:
            place_labels(self.figure, self.sizes_axes, self.labels, self.data_paths)
        return figure_bytes(self.plt, self.figure, fmt, "korvanta-bench working-set sweep")


def draw_sweeps(named_limits):
    """The SweepPicture of [(name, MachineLimits)], each with a sweep to draw
    (why_not_drawn None)."""
    several = len(named_limits) > 1
    machines = [Machine(name, limits, run_colour(index) if several else None)
                for index, (name, limits) in enumerate(named_limits)]
    picture = SweepPicture(setup_matplotlib(), machines)
    picture.sizes_panel()
    picture.threads_panel()
    picture.titles([note for machine in machines for note in machine.notes(several)])
    picture.legend()
    return picture


def render_sweeps(named_limits, fmt):
    """The sweep picture as bytes in the given format ("png", "svg" or "pdf")."""
    return draw_sweeps(named_limits).save(fmt)
