"""The comparison as text: how it was made and the rule of its verdicts,
a table of the cells, the per-type summaries and the counts of verdicts."""

from .verdicts import FASTER, SAME, SLOWER, UNKNOWN, count_verdicts


def _ratio(value):
    return "%.3f" % value if value is not None else "-"


def _rate(value):
    return "%.2f" % value if value is not None else "-"


def _interval(low, high):
    if low is None or high is None:
        return "%-16s" % "[-]"
    return "[%.3f, %.3f]" % (low, high)     # an interval without bounds: [0.000, inf]


def percent_text(fraction):
    """A confidence as a percentage, e.g. 0.99872 as "99.87 %"."""
    return "%.4g %%" % (100.0 * fraction)


def _verdict(cell):
    if cell.verdict == UNKNOWN and cell.reason:
        return "unknown (%s)" % cell.reason
    return cell.verdict


def counts_text(counts):
    return ", ".join("%d %s" % (counts[v], v) for v in (FASTER, SLOWER, SAME, UNKNOWN))


def method_text(paired, settings, tested):
    """What the verdicts rest on, in one sentence."""
    if paired:
        test = ("paired t-test on the log ratios of the pairs, two-sided, with the t "
                "interval of their geometric mean")
    else:
        test = ("Mann-Whitney U test, two-sided, with the interval of the shift it tests "
                "and its estimate, the median of the pairwise ratios (Hodges-Lehmann)")
    if tested == 0:
        correction = ", no cell could be tested"
    elif settings.correction == "fdr":
        correction = (", p-values adjusted by Benjamini-Hochberg over the %d cell%s tested"
                      % (tested, "" if tested == 1 else "s"))
    else:
        correction = ", p-values not adjusted"
    return "%s; level %g%s" % (test, settings.level, correction)


def rule_text(settings, tested, selected, level):
    """The verdicts' rule, exactly, and the interval the table shows: at
    1 - level, with `selected` of the `tested` cells selected by the
    adjustment."""
    rule = ("verdict \"slower\" (\"faster\") when the adjusted p-value is at most %g and "
            "the whole adjusted interval lies below %g (above %g), i.e. beyond %g %%; else "
            "\"same\"" % (settings.level, 1.0 - settings.threshold,
                           1.0 + settings.threshold, 100.0 * settings.threshold))
    if tested == 0:
        return rule
    if settings.correction == "none":
        return "%s; the intervals are at %s, not adjusted" % (rule, percent_text(1.0 - level))
    if selected == 0:
        why = "1 - %g / %d, no cell being selected" % (settings.level, tested)
    else:
        why = "1 - %g x %d / %d for the %s selected" % (
            settings.level, selected, tested,
            "cell" if selected == 1 else "%d cells" % selected)
    return ("%s; the adjusted intervals (Benjamini-Yekutieli, those that go with "
            "Benjamini-Hochberg) are at %s = %s" % (rule, percent_text(1.0 - level), why))


def pairs_text(plan):
    """How the pairs ran: "4 in the order AB BA AB BA (alternate); no pause
    between runs"."""
    scheme = plan.scheme if plan.seed is None else "%s, seed %d" % (plan.scheme, plan.seed)
    pause = ("no pause between runs" if plan.pause == 0.0
             else "a pause of %g s between runs" % plan.pause)
    return "%d in the order %s (%s); %s" % (plan.count, " ".join(plan.orders), scheme, pause)


def comparison_text(baseline, contender, cells, summaries, paired, settings, rule,
                    plan=None):
    """The text of a comparison: rule is its rule_text, plan the PairPlan
    of --run."""
    tested = sum(1 for cell in cells if cell.p_value is not None)
    lines = ["baseline:  " + baseline.description(),
             "contender: " + contender.description()]
    if plan is not None:
        lines.append("pairs:     " + pairs_text(plan))
    lines += ["per cell: " + method_text(paired, settings, tested),
              rule,
              "medians in 10^9 operations per second (GFLOPS, GIOPS); ratio = contender / "
              "baseline" + (" (geometric mean of the pairs' ratios)" if paired else
                            " (median of the ratios of each contender sample to "
                            "each baseline sample)"),
              ""]
    header = "%-6s %5s %9s %10s %10s %7s  %-16s  %s" % (
        "type", "iters", "ops/byte", "baseline", "contender", "ratio", "interval", "verdict")
    lines.append(header)
    for cell in cells:
        lines.append("%-6s %5d %9.3f %10s %10s %7s  %-16s  %s" % (
            cell.type, cell.compute_iters, cell.ops_per_byte, _rate(cell.baseline_median),
            _rate(cell.contender_median), _ratio(cell.ratio),
            _interval(cell.adjusted_low, cell.adjusted_high), _verdict(cell)))
    lines.append("")
    lines.append("per type, geometric mean of the ratios (%s interval):"
                 % percent_text(1.0 - settings.level))
    for summary in summaries:
        lines.append("%-6s %7s  %-16s  %d cells: %s" % (
            summary.type, _ratio(summary.geometric_mean),
            _interval(summary.low, summary.high), len(summary.cells),
            counts_text(summary.counts)))
    lines.append("")
    lines.append("%d cells: %s" % (len(cells), counts_text(count_verdicts(cells))))
    return "\n".join(lines) + "\n"

