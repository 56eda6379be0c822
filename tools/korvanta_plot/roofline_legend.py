"""The legends of the roofline picture: what was measured, under the axes,
and the key to the lines, inside them."""

from .cache_served import measured_cache_served
from .element_types import ELEMENT_TYPES
from .picture_style import (FUSED_LINE, LIMIT_COLOUR, NON_FUSED_LINE, PARTIAL_COLOUR,
                            READ_LINE, ROOF_LINE, run_colour)

# The height of a row of the legend under the axes, in inches.
LEGEND_ROW_INCHES = 0.21


def run_label(report):
    """A run's legend entry: its name, its banner and preamble."""
    text = report.label
    details = [text for text in (report.version, report.setup_text()) if text]
    if details:
        text += ": " + ", ".join(details)
    if not report.complete:
        text += " - " + report.partial_text()
    return text


def meeting_lines_key(colours):
    """The key's entry for limits drawn as one line: in turns of the colours
    given, else in one colour."""
    from matplotlib.lines import Line2D
    if colours:
        # The legend draws the tuple's lines one after the other: the
        # colours in turns, as along the line.
        handle = tuple(Line2D([], [], color=colour, linewidth=1.8) for colour in colours)
        return handle, "limits that meet: one line in turns of their colours; labels name each"
    return (Line2D([], [], color=LIMIT_COLOUR, linestyle=NON_FUSED_LINE),
            "limits that meet: one line; labels name each")


def _run_entry(report, machines):
    text = run_label(report)
    machine = next((m for m in machines if report in m.runs), None)
    if machine is not None and len(machines) > 1:
        text += "\n    ceilings: " + machine.limits.description()
    return text


def _roof_key(machines):
    if any(measured_cache_served(m.limits) for m in machines):
        return "memory roof, or an array's cache-served read"
    return "memory roof"


def draw_legends(figure, axes, reports, machines, below_extras, key_extras):
    """What was measured under the axes, where it hides nothing, with the
    below_extras after it; the key to the lines in the lower right corner,
    which stays empty: there the intensity is high and the rate low. The
    key_extras follow the key's entries of the limits."""
    from matplotlib.legend import Legend
    from matplotlib.lines import Line2D
    overlay = len(reports) > 1
    below = dict(loc="upper center", bbox_to_anchor=(0.5, -0.09), fontsize=10.5,
                 frameon=False)
    if not overlay:
        handles, texts = axes.get_legend_handles_labels()
        columns = len(reports[0].series) + (not machines)
    else:
        handles = [Line2D([], [], color=run_colour(i), linewidth=2.5)
                   for i in range(len(reports))]
        texts = [_run_entry(r, machines) for r in reports]
        columns = 1
    handles += [h for h, _ in below_extras]
    texts += [t for _, t in below_extras]
    if below_extras:
        # As many columns as fit the picture's width, about 160 characters
        # with each entry's handle and gap.
        longest = max(len(line) for text in texts for line in text.split("\n"))
        columns = max(1, min(len(texts), 160 // (longest + 8)))
    measured = axes.legend(handles, texts, ncol=columns, **below)
    # Entries in more than two rows get room of their own: the figure
    # grows, the axes keep their height.
    rows = sum(max(len(text.split("\n")) for text in texts[start:start + columns])
               for start in range(0, len(texts), columns))
    if rows > 2:
        width, height = figure.get_size_inches()
        figure.set_size_inches(width, height + (rows - 2) * LEGEND_ROW_INCHES)
    if overlay:
        for text, report in zip(measured.get_texts(), reports):
            if not report.complete:
                text.set_color(PARTIAL_COLOUR)
    if not overlay and not machines:
        return
    keys = []
    if overlay:
        present = [element for element in ELEMENT_TYPES
                   if any(s.element_type == element for r in reports for s in r.series)]
        keys = [(Line2D([], [], color="black", marker=element.marker,
                        markerfacecolor="white", linestyle=element.run_line),
                 element.label) for element in present]
    if machines:
        colour = LIMIT_COLOUR
        keys += [(Line2D([], [], color=colour, linestyle=NON_FUSED_LINE),
                  "peak of separate multiplies and adds"),
                 (Line2D([], [], color=colour, linestyle=FUSED_LINE),
                  "fused multiply-add peak (2 operations each)"),
                 (Line2D([], [], color=colour, linestyle=READ_LINE),
                  "read rate of a cache level or of memory"),
                 (Line2D([], [], color="black", linestyle=ROOF_LINE), _roof_key(machines))]
        keys += key_extras
    else:
        keys += [(Line2D([], [], color="black", linestyle=ROOF_LINE),
                  "each run's best GB/sec")]
    # The axes' own legend is the one under them, which the layout makes
    # room for; the key is an extra artist inside the axes.
    from matplotlib.legend_handler import HandlerTuple
    axes.add_artist(Legend(axes, [h for h, _ in keys], [t for _, t in keys], loc="lower right",
                           fontsize=10, framealpha=0.9,
                           handler_map={tuple: HandlerTuple(ndivide=None, pad=0)}))
