"""The position effect: whether the run that comes second in a pair reads
otherwise than the one before it, whichever command that is. Found from the
same runs as the comparison, cell by cell: each pair's second run against
its first, judged as the verdicts are (the paired t-test adjusted over the
cells, and the whole adjusted interval beyond the noise threshold). With
both commands first equally often, a difference between them moves the
second run up in some pairs and down in others: it widens this interval
instead of passing for a position effect."""

from korvanta_plot.texts import plural

from .cells import Side
from .pairs import A_FIRST, B_FIRST
from .verdicts import FASTER, SLOWER


class PositionEffect:
    """Per cell a CellResult of the second runs (as contender) against the
    first runs (as baseline), and the adjusted intervals' 1 - confidence."""

    def __init__(self, cells, level):
        self.cells = cells
        self.level = level

    def named(self):
        """The cells where the position matters beyond the noise."""
        return [cell for cell in self.cells if cell.verdict in (SLOWER, FASTER)]


def first_and_second(baseline, contender, orders):
    """The sides of the runs that came first and second in their pairs."""
    firsts, seconds = [], []
    for a_run, b_run, order in zip(baseline.inputs, contender.inputs, orders):
        first, second = (a_run, b_run) if order == A_FIRST else (b_run, a_run)
        firsts.append(first)
        seconds.append(second)
    return Side("first", firsts), Side("second", seconds)


def position_effect(baseline, contender, orders, settings):
    """The PositionEffect of the pairs run in `orders`; None where one order
    only was run, as then the position is the command."""
    if not {A_FIRST, B_FIRST} <= set(orders):
        return None
    from . import statistics     # SciPy, loaded once the runs are in
    first, second = first_and_second(baseline, contender, orders)
    cells, _ = statistics.compare_paired(first, second, settings)
    return PositionEffect(cells, statistics.interval_level(cells, settings))


def _spans_text(named):
    """One type's named cells, (index, cell) each, those next to each other
    in the sweep as a span: "20 to 28 (0.781 to 0.812), 64 (0.951)"."""
    spans = []
    for index, cell in named:
        if spans and spans[-1][-1][0] == index - 1:
            spans[-1].append((index, cell))
        else:
            spans.append([(index, cell)])
    texts = []
    for span in spans:
        first, last = span[0][1], span[-1][1]
        ratios = sorted(cell.ratio for _, cell in span)
        if len(span) == 1:
            texts.append("%d (%.3f)" % (first.compute_iters, first.ratio))
        else:
            texts.append("%d to %d (%.3f to %.3f)" % (first.compute_iters, last.compute_iters,
                                                      ratios[0], ratios[-1]))
    return ", ".join(texts)


def _cells_text(effect, verdict):
    """E.g. "7 cells: float 20 to 28 (...); int32 24 (0.740)"."""
    named = [(index, cell) for index, cell in enumerate(effect.cells)
             if cell.verdict == verdict]
    kinds = []
    for _, cell in named:
        if cell.type not in kinds:
            kinds.append(cell.type)
    return "%s: %s" % (plural(len(named), "cell"), "; ".join(
        "%s %s" % (kind, _spans_text([(i, cell) for i, cell in named if cell.type == kind]))
        for kind in kinds))


def position_warning(effect, orders):
    """The one sentence that names the cells where the position matters,
    with the size of the effect and what to do; None where none does."""
    if effect is None or not effect.named():
        return None
    found = []
    for verdict in (SLOWER, FASTER):
        if any(cell.verdict == verdict for cell in effect.cells):
            found.append("%s than the first in %s" % (verdict, _cells_text(effect, verdict)))
    a_first, b_first = orders.count(A_FIRST), orders.count(B_FIRST)
    if a_first == b_first:
        cancels = "cancels in the ratios B / A"
    else:
        cancels = ("cancels in the ratios B / A but for %d/%d of it (an even number of "
                   "pairs cancels it wholly)" % (abs(a_first - b_first), len(orders)))
    return ("the run second in a pair read %s (second / first, geometric mean over %s); "
            "with A first in %d pairs and B first in %d this %s, but it widens their "
            "intervals and can hide a difference in those cells: pause between runs "
            "(--pause SECONDS), run nothing else on the machine meanwhile, and pin the "
            "threads (OMP_PLACES=cores OMP_PROC_BIND=close)"
            % (" and ".join(found), plural(len(orders), "pair"), a_first, b_first, cancels))
