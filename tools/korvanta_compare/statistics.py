"""The tests and intervals behind each verdict, all from SciPy.

Unpaired sides (two sets of runs): per cell the ratio of the medians of the
rates, a two-sided Mann-Whitney U test, and a percentile bootstrap interval
of the ratio of medians. Paired runs (A B A B ...): per cell the geometric
mean of the per-pair ratios, a one-sample t-test of their logarithms against
0, and the t interval. Across the cells the p-values are adjusted by the
Benjamini-Hochberg procedure, so that a comparison of a build with itself
rarely marks any cell. A verdict needs the adjusted p-value at or below the
level and the whole interval beyond the noise threshold."""

import math
import warnings
from math import comb

import numpy
import scipy.stats

from .verdicts import (FASTER, NO_MEASUREMENT, SAME, SLOWER, TOO_FEW, UNKNOWN,
                       count_verdicts)

# Bootstrap resamples per interval, and its seed: the same inputs give the
# same output, run after run.
RESAMPLES = 9999
SEED = 20240527
# Samples per side up to which the Mann-Whitney p-value is exact. SciPy's own
# choice stops at 8, where the approximation's p-value is larger than the
# exact one of 7 against 7: more samples would find less.
EXACT_MANN_WHITNEY = 20


class CellResult:
    def __init__(self, key, ops_per_byte, baseline, contender):
        self.type, self.compute_iters = key
        self.ops_per_byte = ops_per_byte
        self.baseline = baseline        # the rates used, 10^9 ops/s
        self.contender = contender
        self.baseline_median = _median(baseline)
        self.contender_median = _median(contender)
        self.ratio = None
        self.low = None
        self.high = None
        self.p_value = None
        self.adjusted_p_value = None
        self.verdict = UNKNOWN
        self.reason = None


class TypeSummary:
    def __init__(self, kind, cells):
        self.type = kind
        self.cells = cells
        self.geometric_mean = None
        self.low = None
        self.high = None
        self.counts = count_verdicts(cells)


def _median(values):
    return float(numpy.median(values)) if len(values) else None


def _finite(value):
    return value is not None and math.isfinite(value)


def _quiet(function, *args, **kwargs):
    """SciPy's warnings about degenerate data (all values alike) would reach
    the user's terminal; the results are handled here instead."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with numpy.errstate(all="ignore"):
            return function(*args, **kwargs)


def smallest_mann_whitney_p(m, n):
    """The smallest two-sided p-value the exact Mann-Whitney U test can give
    for samples of m and n values: every value of one sample above every
    value of the other. Above the level, the test can never find anything."""
    if m == 0 or n == 0:
        return 1.0
    return min(1.0, 2.0 / comb(m + n, m))


def mann_whitney_minimum(level):
    """The smallest equal sample size whose test can reach the level, for
    the message that says how many samples are needed."""
    size = 1
    while smallest_mann_whitney_p(size, size) > level:
        size += 1
    return size


def single_cell_floor(m, n, tested, settings):
    """With m against n samples and the correction over `tested` cells: how
    many cells must show a difference before the smallest p-value the test
    can give passes; 1 when a single cell can. Samples that are never
    significant at all are "too few" instead."""
    floor = smallest_mann_whitney_p(m, n)
    if settings.correction == "none" or tested == 0 or floor > settings.level:
        return 1
    return max(1, math.ceil(floor * tested / settings.level - 1e-9))


def samples_for_one_cell(tested, settings):
    """Equal samples per side with which one cell alone can be found."""
    size = 1
    while single_cell_floor(size, size, tested, settings) > 1 or \
            smallest_mann_whitney_p(size, size) > settings.level:
        size += 1
    return size


def adjusted_p_values(p_values, correction):
    """p-values adjusted for the number of cells tested: Benjamini-Hochberg
    (SciPy's false_discovery_control where it has one; SciPy 1.10, Debian
    12's, has none, so the step-up rule is applied here), or unchanged."""
    p = numpy.asarray(p_values, dtype=float)
    if correction == "none" or p.size == 0:
        return p
    if hasattr(scipy.stats, "false_discovery_control"):
        return numpy.asarray(scipy.stats.false_discovery_control(p, method="bh"))
    order = numpy.argsort(p)
    m = p.size
    scaled = p[order] * m / numpy.arange(1, m + 1)
    stepped = numpy.minimum.accumulate(scaled[::-1])[::-1]
    adjusted = numpy.empty_like(p)
    adjusted[order] = numpy.minimum(stepped, 1.0)
    return adjusted


def _log_ratio_of_medians(baseline, contender, axis=-1):
    return numpy.log(numpy.median(contender, axis=axis) / numpy.median(baseline, axis=axis))


def _bootstrap_interval(samples, statistic, level, seed):
    """A percentile bootstrap interval of a statistic on the log scale, as
    ratios; None where the resamples give no finite bounds."""
    result = _quiet(scipy.stats.bootstrap, samples, statistic, n_resamples=RESAMPLES,
                    vectorized=True, method="percentile", confidence_level=1.0 - level,
                    random_state=numpy.random.default_rng(seed))
    low, high = result.confidence_interval
    if not (_finite(low) and _finite(high)):
        return None, None
    return math.exp(low), math.exp(high)


def unpaired_cell(cell, settings, seed):
    """Ratio of medians, Mann-Whitney p-value and bootstrap interval."""
    b, c = numpy.asarray(cell.baseline), numpy.asarray(cell.contender)
    if len(b) == 0 or len(c) == 0:
        cell.reason = NO_MEASUREMENT
        return
    cell.ratio = cell.contender_median / cell.baseline_median
    if len(b) >= 2 and len(c) >= 2:
        cell.low, cell.high = _bootstrap_interval((b, c), _log_ratio_of_medians,
                                                  settings.level, seed)
    if smallest_mann_whitney_p(len(b), len(c)) > settings.level:
        cell.reason = TOO_FEW
        return
    # The exact distribution where it holds (no ties) and is cheap; else the
    # normal approximation with its tie correction, as SciPy's "auto" would.
    exact = len(numpy.unique(numpy.concatenate((b, c)))) == len(b) + len(c) \
        and max(len(b), len(c)) <= EXACT_MANN_WHITNEY
    p = _quiet(scipy.stats.mannwhitneyu, b, c, alternative="two-sided",
               method="exact" if exact else "asymptotic").pvalue
    # All values alike on both sides: no evidence of a difference.
    cell.p_value = float(p) if _finite(p) else 1.0


def paired_cell(cell, settings):
    """Geometric mean of the per-pair ratios, t-test and t interval of their
    logarithms."""
    pairs = [(a, b) for a, b in zip(cell.baseline, cell.contender)]
    if not pairs:
        cell.reason = NO_MEASUREMENT
        return
    logs = numpy.log([b / a for a, b in pairs])
    cell.ratio = math.exp(float(numpy.mean(logs)))
    if len(logs) < 2:
        cell.reason = TOO_FEW
        return
    if numpy.ptp(logs) == 0.0:
        # Every pair the same ratio: the t statistic is 0/0 or infinite.
        cell.low = cell.high = cell.ratio
        cell.p_value = 1.0 if logs[0] == 0.0 else 0.0
        return
    result = _quiet(scipy.stats.ttest_1samp, logs, 0.0)
    interval = _quiet(result.confidence_interval, 1.0 - settings.level)
    cell.p_value = float(result.pvalue) if _finite(result.pvalue) else 1.0
    if _finite(interval.low) and _finite(interval.high):
        cell.low, cell.high = math.exp(interval.low), math.exp(interval.high)


def judge(cells, settings):
    """The verdicts: adjusted p at or below the level and the whole interval
    beyond the threshold; "same" otherwise; "unknown" without a test."""
    tested = [cell for cell in cells if cell.p_value is not None]
    adjusted = adjusted_p_values([cell.p_value for cell in tested], settings.correction)
    for cell, p in zip(tested, adjusted):
        cell.adjusted_p_value = float(p)
        significant = p <= settings.level and cell.low is not None
        if significant and cell.high < 1.0 - settings.threshold:
            cell.verdict = SLOWER
        elif significant and cell.low > 1.0 + settings.threshold:
            cell.verdict = FASTER
        else:
            cell.verdict = SAME


def _usable(values):
    return [v for v in values if _finite(v) and v > 0.0]


def compare_unpaired(baseline, contender, settings):
    """Cells and per-type summaries of two sides measured apart."""
    cells = []
    for index, key in enumerate(baseline.keys):
        cell = CellResult(key, baseline.ops_per_byte[index],
                          _usable(baseline.rates[:, index]), _usable(contender.rates[:, index]))
        unpaired_cell(cell, settings, SEED + index)
        cells.append(cell)
    judge(cells, settings)
    summaries = []
    for kind in _types(cells):
        columns = [i for i, cell in enumerate(cells) if cell.type == kind]
        summary = TypeSummary(kind, [cells[i] for i in columns])
        ratios = [cells[i].ratio for i in columns]
        if all(r is not None for r in ratios):
            summary.geometric_mean = float(scipy.stats.gmean(ratios))
            if baseline.run_count >= 2 and contender.run_count >= 2:
                summary.low, summary.high = _summary_bootstrap(
                    baseline.rates[:, columns], contender.rates[:, columns], settings)
        summaries.append(summary)
    return cells, summaries


def _summary_bootstrap(baseline, contender, settings):
    """Interval of the geometric mean of a type's ratios, resampling whole
    runs: a run's cells were measured together and move together."""
    masked = lambda rates: numpy.where(numpy.isfinite(rates) & (rates > 0.0), rates, numpy.nan)
    baseline, contender = masked(baseline), masked(contender)
    # numpy's nanmedian is slow: only for runs that lack a measurement. A
    # resample that draws only such runs for a cell leaves that cell out.
    complete = numpy.isfinite(baseline).all() and numpy.isfinite(contender).all()
    median = numpy.median if complete else numpy.nanmedian
    mean = numpy.mean if complete else numpy.nanmean

    def statistic(b_runs, c_runs, axis=-1):
        b = median(baseline[b_runs], axis=-2)
        c = median(contender[c_runs], axis=-2)
        return mean(numpy.log(c / b), axis=-1)

    indices = (numpy.arange(baseline.shape[0]), numpy.arange(contender.shape[0]))
    return _bootstrap_interval(indices, statistic, settings.level, SEED)


def compare_paired(baseline, contender, settings):
    """Cells and per-type summaries of runs made in pairs: run i of the
    baseline with run i of the contender."""
    cells = []
    for index, key in enumerate(baseline.keys):
        pairs = [(a, b) for a, b in zip(baseline.rates[:, index], contender.rates[:, index])
                 if _finite(a) and _finite(b) and a > 0.0 and b > 0.0]
        cell = CellResult(key, baseline.ops_per_byte[index],
                          [a for a, _ in pairs], [b for _, b in pairs])
        paired_cell(cell, settings)
        cells.append(cell)
    judge(cells, settings)
    summaries = []
    for kind in _types(cells):
        columns = [i for i, cell in enumerate(cells) if cell.type == kind]
        summary = TypeSummary(kind, [cells[i] for i in columns])
        with numpy.errstate(all="ignore"):
            logs = numpy.log(contender.rates[:, columns] / baseline.rates[:, columns])
        # Per pair the mean log ratio over the type's cells, over the cells
        # that every pair measured.
        whole = numpy.all(numpy.isfinite(logs), axis=0)
        if whole.any():
            per_pair = numpy.mean(logs[:, whole], axis=1)
            summary.geometric_mean = math.exp(float(numpy.mean(per_pair)))
            if len(per_pair) >= 2:
                if numpy.ptp(per_pair) == 0.0:
                    summary.low = summary.high = summary.geometric_mean
                else:
                    interval = _quiet(scipy.stats.ttest_1samp(per_pair, 0.0).confidence_interval,
                                      1.0 - settings.level)
                    summary.low, summary.high = math.exp(interval.low), math.exp(interval.high)
        summaries.append(summary)
    return cells, summaries


def _types(cells):
    seen = []
    for cell in cells:
        if cell.type not in seen:
            seen.append(cell.type)
    return seen
