"""The comparison drawn: per type, each cell's ratio against operations per
byte, with the interval its verdict rests on, over the band that counts as
"same"."""

import io
import math

from korvanta_plot.element_types import BY_JSON_NAME

from .verdicts import FASTER, SAME, SLOWER, UNKNOWN
from .text_output import counts_text, percent_text

COLOURS = {FASTER: "#1a9850", SLOWER: "#d73027", SAME: "#4d4d4d", UNKNOWN: "#999999"}


def type_title(json_name):
    """A panel's type in both its names, e.g. "single precision (float)"."""
    element_type = BY_JSON_NAME.get(json_name)
    return "%s (%s)" % (element_type.label, json_name) if element_type else json_name


def render(comparison, fmt):
    """The picture's bytes in the format given ("png", "svg" or "pdf")."""
    import matplotlib
    matplotlib.use("Agg")
    # Text stays text in SVG and PDF: selectable and searchable.
    matplotlib.rcParams["svg.fonttype"] = "none"
    matplotlib.rcParams["pdf.fonttype"] = 42
    from matplotlib.figure import Figure
    from matplotlib.ticker import FuncFormatter, MaxNLocator, NullFormatter

    settings = comparison.settings
    summaries = comparison.summaries
    figure = Figure(figsize=(4.2 * len(summaries) + 0.8, 4.8))
    axes_list = figure.subplots(1, len(summaries), sharey=True, squeeze=False)[0]

    # An interval without bounds reaches the edges of the panel.
    ratios = [value for cell in comparison.cells
              for value in (cell.ratio, cell.adjusted_low, cell.adjusted_high)
              if value is not None and 0.0 < value < math.inf]
    band = (1.0 - settings.threshold, 1.0 + settings.threshold)
    low = min(ratios + [band[0]]) / 1.15
    high = max(ratios + [band[1]]) * 1.15

    for axes, summary in zip(axes_list, summaries):
        axes.axhspan(band[0], band[1], color="#d9d9d9", alpha=0.7, lw=0,
                     label="same within %g %%" % (100.0 * settings.threshold))
        axes.axhline(1.0, color="#4d4d4d", lw=0.8)
        for verdict in (SAME, UNKNOWN, FASTER, SLOWER):
            chosen = [cell for cell in summary.cells
                      if cell.verdict == verdict and cell.ratio is not None
                      and cell.ops_per_byte > 0.0]
            if not chosen:
                continue
            xs = [cell.ops_per_byte for cell in chosen]
            ys = [cell.ratio for cell in chosen]
            below = [cell.ratio - max(cell.adjusted_low, low)
                     if cell.adjusted_low is not None else 0.0 for cell in chosen]
            above = [min(cell.adjusted_high, high) - cell.ratio
                     if cell.adjusted_high is not None else 0.0 for cell in chosen]
            axes.errorbar(xs, ys, yerr=[below, above], fmt="o", ms=4.5, capsize=2.5,
                          lw=1.0, color=COLOURS[verdict],
                          mfc="none" if verdict == UNKNOWN else COLOURS[verdict],
                          label=verdict)
        axes.set_xscale("log")
        axes.set_yscale("log")
        axes.set_ylim(low, high)
        # Evenly spaced ratios read better than the decades of a log axis.
        axes.yaxis.set_major_locator(MaxNLocator(nbins=8, steps=[1, 2, 2.5, 5, 10]))
        axes.yaxis.set_major_formatter(FuncFormatter(lambda y, _: "%g" % round(y, 3)))
        axes.yaxis.set_minor_formatter(NullFormatter())
        axes.grid(True, which="major", color="#e0e0e0", lw=0.6)
        axes.set_xlabel("operations per byte")
        geometric = ""
        if summary.geometric_mean is not None:
            geometric = "geometric mean %.3f" % summary.geometric_mean
            if summary.low is not None:
                geometric += " [%.3f, %.3f]" % (summary.low, summary.high)
        axes.set_title("%s\n%s" % (type_title(summary.type), geometric),
                       fontsize=10)
    axes_list[0].set_ylabel("contender / baseline")
    handles, labels = [], []
    for axes in axes_list:
        for handle, label in zip(*axes.get_legend_handles_labels()):
            if label not in labels:
                handles.append(handle)
                labels.append(label)
    figure.legend(handles, labels, loc="lower center", ncol=len(labels), frameon=False,
                  fontsize=9)
    figure.suptitle("contender %s against baseline %s\n%s; cells' intervals at %s" % (
        comparison.contender.description(), comparison.baseline.description(),
        counts_text(comparison.counts), percent_text(1.0 - comparison.interval_level)),
        fontsize=10)
    figure.tight_layout(rect=(0, 0.07, 1, 1))
    buffer = io.BytesIO()
    metadata = ({"Software": "korvanta-compare"} if fmt == "png" else
                {"Creator": "korvanta-compare", "Title": "korvanta-cpu comparison"})
    figure.savefig(buffer, format=fmt, dpi=120, metadata=metadata)
    return buffer.getvalue()
