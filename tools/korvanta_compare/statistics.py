"""The tests and intervals behind each verdict (the tests from SciPy).

Unpaired sides (two sets of runs): per cell a two-sided Mann-Whitney U test,
and the interval that goes with it, of the shift it tests: the ratios of a
contender's rate to a baseline's, all m x n of them, sorted, with as many
left out at each end as the test's critical value allows; the ratio shown
is their median (the Hodges-Lehmann estimate). Paired runs: per cell the
geometric mean of the per-pair ratios, a one-sample t-test of their
logarithms against 0, and the t interval. Across the cells the p-values are
adjusted by the Benjamini-Hochberg procedure, so that a comparison of a
build with itself rarely marks any cell, and each cell gets a second
interval at the level that goes with that adjustment. A verdict needs the
adjusted p-value at or below the level and the whole adjusted interval
beyond the noise threshold."""

import functools
import math
import warnings
from math import comb

import numpy
import scipy.stats

from .verdicts import (FASTER, NO_MEASUREMENT, SAME, SLOWER, TOO_FEW, UNKNOWN,
                       count_verdicts)

# Bootstrap resamples per interval of a type's geometric mean, and its seed:
# the same inputs give the same output, run after run.
RESAMPLES = 9999
SEED = 20240527
# Resamples of a type's pairwise ratios held in memory at once, in numbers.
BOOTSTRAP_NUMBERS = 4_000_000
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
        self.low = None                 # the interval at 1 - level
        self.high = None
        self.adjusted_low = None        # at the adjusted level: the verdict's
        self.adjusted_high = None
        self.p_value = None
        self.adjusted_p_value = None
        self.verdict = UNKNOWN
        self.reason = None
        # The interval at any level (1 - confidence), as ratios: set with
        # the test; an interval without bounds is (0, inf).
        self.interval = None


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


def interval_level(cells, settings):
    """1 - confidence of the adjusted intervals, one level for every cell.

    These are Benjamini and Yekutieli's false-coverage-rate intervals, the
    ones that go with the Benjamini-Hochberg adjustment: with R of the m
    cells tested selected at level q, each cell's interval at 1 - R q / m.
    A cell is then selected exactly when that interval leaves out 1, so a
    verdict cannot disagree with the interval it rests on, and the test the
    verdicts rest on stays the same. Bonferroni's 1 - q / m would agree
    only with a Bonferroni test, which misses changes spread over many cells
    (a SIMD target, a kernel rewrite) that this one finds. With no cell
    selected they are at 1 - q / m, where no interval leaves out 1 either;
    without the adjustment, at 1 - q."""
    tested = [cell for cell in cells if cell.adjusted_p_value is not None]
    if settings.correction == "none" or not tested:
        return settings.level
    selected = sum(1 for cell in tested if cell.adjusted_p_value <= settings.level)
    return settings.level * max(selected, 1) / len(tested)


def _bootstrap_interval(samples, statistic, level, seed, batch=None):
    """A percentile bootstrap interval of a statistic on the log scale, as
    ratios; None where the resamples give no finite bounds."""
    result = _quiet(scipy.stats.bootstrap, samples, statistic, n_resamples=RESAMPLES,
                    batch=batch, vectorized=True, method="percentile",
                    confidence_level=1.0 - level, random_state=numpy.random.default_rng(seed))
    low, high = result.confidence_interval
    if not (_finite(low) and _finite(high)):
        return None, None
    return math.exp(low), math.exp(high)


@functools.lru_cache(maxsize=None)
def _exact_u_cdf(m, n):
    """P(U <= u), u = 0 .. m n, of the Mann-Whitney statistic of m against
    n distinct values under the null hypothesis: the arrangements counted
    by U. The largest value is either one of the m, above all n others
    (U grows by n), or one of the n."""
    table = [[numpy.ones(1, dtype=numpy.int64)] * (n + 1) for _ in range(m + 1)]
    for i in range(1, m + 1):
        for j in range(1, n + 1):
            counts = numpy.zeros(i * j + 1, dtype=numpy.int64)
            counts[j:] += table[i - 1][j]
            counts[:i * (j - 1) + 1] += table[i][j - 1]
            table[i][j] = counts
    return numpy.cumsum(table[m][n]) / comb(m + n, m)


def _mann_whitney_p(baseline, contender, exact):
    """The two-sided p-value of the Mann-Whitney test of these samples as a
    function of U (an array of counts), computed as SciPy computes it:
    exactly, or by the normal approximation with the samples' tie and the
    continuity corrections. The interval is this test turned round, so it
    must use the same numbers as the test's own p-value."""
    m, n = len(baseline), len(contender)
    pairs = m * n
    if exact:
        cdf = _exact_u_cdf(m, n)
        return lambda u: numpy.minimum(1.0, 2.0 * cdf[numpy.minimum(u, pairs - u)])
    total = m + n
    _, ties = numpy.unique(numpy.concatenate((baseline, contender)), return_counts=True)
    tie_term = float(numpy.sum(ties.astype(float) ** 3 - ties))
    spread = math.sqrt(pairs / 12.0 * ((total + 1) - tie_term / (total * (total - 1))))
    if spread == 0.0:
        return lambda u: numpy.ones(numpy.shape(u))
    return lambda u: numpy.minimum(1.0, 2.0 * scipy.stats.norm.sf(
        (pairs / 2.0 - numpy.minimum(u, pairs - u) - 0.5) / spread))


def _shift_interval(differences, p_of_u, alpha):
    """The interval of the ratio that goes with the Mann-Whitney test at
    alpha: the shifts of the log rates that the test would not reject,
    i.e. the sorted m x n log ratios without the k smallest and the k
    largest, where k is the number of values of U = 0, 1, ... the test
    rejects. It leaves out 1 exactly when the test rejects. When the test
    can reject none, the interval has no bounds: (0, inf)."""
    pairs = len(differences)
    if differences[0] == differences[-1] == 0.0:
        return 1.0, 1.0     # all values alike: no shift at all, none tested
    rejected = p_of_u(numpy.arange(pairs // 2 + 1)) <= alpha
    k = int(numpy.argmin(rejected))     # the p-value grows with U up to its middle
    if k == 0:
        return 0.0, math.inf
    return math.exp(differences[k - 1]), math.exp(differences[pairs - k])


def unpaired_cell(cell, settings):
    """Mann-Whitney p-value, the interval that goes with it, and its
    estimate of the ratio, the median of the pairwise ratios."""
    b, c = numpy.asarray(cell.baseline), numpy.asarray(cell.contender)
    if len(b) == 0 or len(c) == 0:
        cell.reason = NO_MEASUREMENT
        return
    differences = numpy.sort(numpy.subtract.outer(numpy.log(c), numpy.log(b)), axis=None)
    cell.ratio = math.exp(float(numpy.median(differences)))
    if smallest_mann_whitney_p(len(b), len(c)) > settings.level:
        cell.reason = TOO_FEW
        return
    # The exact distribution where it holds (no ties) and is cheap; else the
    # normal approximation with its tie correction, as SciPy's "auto" would.
    exact = len(numpy.unique(numpy.concatenate((b, c)))) == len(b) + len(c) \
        and max(len(b), len(c)) <= EXACT_MANN_WHITNEY
    p_of_u = _mann_whitney_p(b, c, exact)
    cell.interval = lambda alpha: _shift_interval(differences, p_of_u, alpha)
    cell.low, cell.high = cell.interval(settings.level)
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
        cell.interval = lambda alpha: (cell.ratio, cell.ratio)
        cell.p_value = 1.0 if logs[0] == 0.0 else 0.0
    else:
        result = _quiet(scipy.stats.ttest_1samp, logs, 0.0)
        cell.p_value = float(result.pvalue) if _finite(result.pvalue) else 1.0

        def interval(alpha):
            bounds = _quiet(result.confidence_interval, 1.0 - alpha)
            if _finite(bounds.low) and _finite(bounds.high):
                return math.exp(bounds.low), math.exp(bounds.high)
            return None, None
        cell.interval = interval
    cell.low, cell.high = cell.interval(settings.level)


def judge(cells, settings):
    """The verdicts: adjusted p at or below the level and the whole adjusted
    interval beyond the threshold; "same" otherwise; "unknown" without a
    test. Returns the adjusted intervals' 1 - confidence."""
    tested = [cell for cell in cells if cell.p_value is not None]
    adjusted = adjusted_p_values([cell.p_value for cell in tested], settings.correction)
    for cell, p in zip(tested, adjusted):
        cell.adjusted_p_value = float(p)
    level = interval_level(cells, settings)
    for cell in tested:
        cell.adjusted_low, cell.adjusted_high = cell.interval(level)
        significant = cell.adjusted_p_value <= settings.level and cell.adjusted_low is not None
        if significant and cell.adjusted_high < 1.0 - settings.threshold:
            cell.verdict = SLOWER
        elif significant and cell.adjusted_low > 1.0 + settings.threshold:
            cell.verdict = FASTER
        else:
            cell.verdict = SAME
    return level


def _usable(values):
    return [v for v in values if _finite(v) and v > 0.0]


def compare_unpaired(baseline, contender, settings):
    """Cells and per-type summaries of two sides measured apart."""
    cells = []
    for index, key in enumerate(baseline.keys):
        cell = CellResult(key, baseline.ops_per_byte[index],
                          _usable(baseline.rates[:, index]), _usable(contender.rates[:, index]))
        unpaired_cell(cell, settings)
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
    """Interval of the geometric mean of a type's ratios (each the median of
    its cell's pairwise ratios), resampling whole runs: a run's cells were
    measured together and move together."""
    def masked_logs(rates):
        with numpy.errstate(all="ignore"):
            return numpy.where(numpy.isfinite(rates) & (rates > 0.0), numpy.log(rates),
                               numpy.nan)
    baseline, contender = masked_logs(baseline), masked_logs(contender)
    # numpy's nanmedian is slow: only for runs that lack a measurement. A
    # resample that draws only such runs for a cell leaves that cell out.
    complete = numpy.isfinite(baseline).all() and numpy.isfinite(contender).all()
    median = numpy.median if complete else numpy.nanmedian
    mean = numpy.mean if complete else numpy.nanmean

    def statistic(b_runs, c_runs, axis=-1):
        b = baseline[b_runs]                    # (..., m runs, cells)
        c = contender[c_runs]
        ratios = c[..., None, :, :] - b[..., :, None, :]
        shape = ratios.shape
        ratios = ratios.reshape(shape[:-3] + (shape[-3] * shape[-2], shape[-1]))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")     # a cell that a resample left out
            return mean(median(ratios, axis=-2), axis=-1)

    indices = (numpy.arange(baseline.shape[0]), numpy.arange(contender.shape[0]))
    batch = max(1, BOOTSTRAP_NUMBERS // (baseline.shape[0] * contender.shape[0]
                                         * baseline.shape[1]))
    return _bootstrap_interval(indices, statistic, settings.level, SEED, batch)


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
