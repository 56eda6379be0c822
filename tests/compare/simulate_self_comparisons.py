#!/usr/bin/python3
"""How often korvanta-compare calls a difference where there is none: the
figures of docs/comparisons.md. Simulated self-comparisons of pairs, whose
noise is shared by the cells of a run (a busy phase of the host, 3 %) and
each cell's own (2 %), judged as the tool judges them; no command runs.

    /usr/bin/python3 tests/compare/simulate_self_comparisons.py [--repeats N]

prints, per way of judging, the cells marked per comparison on average, and
the share of comparisons marking any cell and more than 4; then the same
with a position effect (the second run of each pair 20 % slower in the
cells at 20 to 28 iterations), with the pairs taking turns and with A
always first. A fixed seed gives the same figures run after run."""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.dont_write_bytecode = True

import numpy  # noqa: E402

from fake_report import SWEEP, TYPES  # noqa: E402
from korvanta_compare import cells as cells_module  # noqa: E402
from korvanta_compare import pairs, statistics  # noqa: E402
from korvanta_compare.verdicts import SAME, Settings  # noqa: E402

KEYS = [(kind, iters) for kind in TYPES for iters in SWEEP]
SEED = 2024


def side(name, logs):
    source = cells_module.Input(name, "report", KEYS, [1.0] * len(KEYS),
                                numpy.exp(logs).tolist(), cells_module.Setup())
    return cells_module.Side(name, [source])


def raw_alarms(cells, settings):
    """Cells called with the raw interval in the adjusted one's place, as
    the verdicts were judged before they rested on the adjusted interval."""
    band = (1.0 - settings.threshold, 1.0 + settings.threshold)
    return sum(1 for cell in cells if cell.adjusted_p_value is not None
               and cell.adjusted_p_value <= settings.level and cell.low is not None
               and (cell.high < band[0] or cell.low > band[1]))


def simulate(repeats, pair_count, orders=None, effect=None):
    """{way of judging: cells marked per comparison}; with orders and
    effect, the run second in a pair runs at `effect` times the rate in the
    cells at 20 to 28 iterations."""
    draw = numpy.random.default_rng(SEED)
    hit = numpy.array([iters in (20, 24, 28) for _, iters in KEYS])
    ways = {"adjusted, threshold 2 %": Settings(),
            "raw interval, threshold 2 %": Settings(),
            "unadjusted, threshold 2 %": Settings(correction="none"),
            "unadjusted, no threshold": Settings(correction="none", threshold=0.0)}
    marked = {way: [] for way in ways}
    for _ in range(repeats):
        logs = [draw.normal(0.0, 0.03, (pair_count, 1))
                + draw.normal(0.0, 0.02, (pair_count, len(KEYS))) for _ in range(2)]
        if effect is not None:
            for number, order in enumerate(orders):
                second = 1 if order == pairs.A_FIRST else 0
                logs[second][number] += numpy.where(hit, numpy.log(effect), 0.0)
        baseline, contender = side("baseline", logs[0]), side("contender", logs[1])
        for way, settings in ways.items():
            cells, _ = statistics.compare_paired(baseline, contender, settings)
            if way.startswith("raw"):
                marked[way].append(raw_alarms(cells, settings))
            else:
                marked[way].append(sum(1 for cell in cells if cell.verdict != SAME))
    return {way: numpy.array(counts) for way, counts in marked.items()}


def report(title, marked):
    print(title)
    for way, counts in marked.items():
        print("  %-28s %.3f cells per comparison, any in %.1f %%, more than 4 in %.1f %%"
              % (way, counts.mean(), 100.0 * (counts > 0).mean(), 100.0 * (counts > 4).mean()))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=500)
    parser.add_argument("--pairs", type=int, default=4)
    args = parser.parse_args()
    report("%d self-comparisons of %d pairs:" % (args.repeats, args.pairs),
           simulate(args.repeats, args.pairs))
    for name, orders in (("taking turns", pairs.pair_orders(args.pairs, "alternate")),
                         ("A always first", [pairs.A_FIRST] * args.pairs)):
        report("with a position effect of 20 %% at 20 to 28 iterations, %s:" % name,
               simulate(args.repeats, args.pairs, orders, 0.8))


if __name__ == "__main__":
    main()
