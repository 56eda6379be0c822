"""The comparison as text: a table of the cells, the per-type summaries
and the counts of verdicts."""

from .verdicts import FASTER, SAME, SLOWER, UNKNOWN, count_verdicts


def _ratio(value):
    return "%.3f" % value if value is not None else "-"


def _rate(value):
    return "%.2f" % value if value is not None else "-"


def _interval(low, high):
    if low is None or high is None:
        return "%-16s" % "[-]"
    return "[%.3f, %.3f]" % (low, high)


def _verdict(cell):
    if cell.verdict == UNKNOWN and cell.reason:
        return "unknown (%s)" % cell.reason
    return cell.verdict


def counts_text(counts):
    return ", ".join("%d %s" % (counts[v], v) for v in (FASTER, SLOWER, SAME, UNKNOWN))


def method_text(paired, settings, tested):
    """What the verdicts rest on, in one sentence."""
    confidence = "%g %%" % (100.0 * (1.0 - settings.level))
    if paired:
        test = ("paired t-test on the log ratios of the pairs, two-sided, with the "
                "%s t interval of the geometric mean ratio" % confidence)
    else:
        test = ("Mann-Whitney U test, two-sided, with the %s bootstrap interval of the "
                "ratio of medians" % confidence)
    if tested == 0:
        correction = ", no cell could be tested"
    elif settings.correction == "fdr":
        correction = (", p-values adjusted by Benjamini-Hochberg over the %d cell%s tested"
                      % (tested, "" if tested == 1 else "s"))
    else:
        correction = ", p-values not adjusted"
    return ("%s; level %g%s; \"same\" unless the whole interval lies beyond %g %%"
            % (test, settings.level, correction, 100.0 * settings.threshold))


def comparison_text(baseline, contender, cells, summaries, paired, settings):
    tested = sum(1 for cell in cells if cell.p_value is not None)
    lines = ["baseline:  " + baseline.description(),
             "contender: " + contender.description(),
             "per cell: " + method_text(paired, settings, tested),
             "medians in 10^9 operations per second (GFLOPS, GIOPS); ratio = contender / "
             "baseline" + (" (geometric mean of the pairs' ratios)" if paired else
                           " (of the medians)"),
             ""]
    header = "%-6s %5s %9s %10s %10s %7s  %-16s  %s" % (
        "type", "iters", "ops/byte", "baseline", "contender", "ratio", "interval", "verdict")
    lines.append(header)
    for cell in cells:
        lines.append("%-6s %5d %9.3f %10s %10s %7s  %-16s  %s" % (
            cell.type, cell.compute_iters, cell.ops_per_byte, _rate(cell.baseline_median),
            _rate(cell.contender_median), _ratio(cell.ratio), _interval(cell.low, cell.high),
            _verdict(cell)))
    lines.append("")
    lines.append("per type, geometric mean of the ratios:")
    for summary in summaries:
        lines.append("%-6s %7s  %-16s  %d cells: %s" % (
            summary.type, _ratio(summary.geometric_mean),
            _interval(summary.low, summary.high), len(summary.cells),
            counts_text(summary.counts)))
    lines.append("")
    lines.append("%d cells: %s" % (len(cells), counts_text(count_verdicts(cells))))
    return "\n".join(lines) + "\n"

