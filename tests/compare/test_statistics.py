"""Tests of tools/korvanta-compare: the statistics apart from the tool.

Run with the interpreter that has SciPy and matplotlib (/usr/bin/python3 on
Debian)."""

import math
import unittest

import numpy
from compare_fixtures import CELL_COUNT
from fake_report import SWEEP, TYPES
from korvanta_compare import cells as cells_module  # noqa: E402
from korvanta_compare import pairs, position, statistics, text_output  # noqa: E402
from korvanta_compare.verdicts import Settings  # noqa: E402


class StatisticsTest(unittest.TestCase):
    """The pieces that decide, in process."""

    def test_benjamini_hochberg(self):
        cases = [
            ([0.01, 0.04, 0.03, 0.005], [0.02, 0.04, 0.04, 0.02]),
            ([0.5], [0.5]),
            ([0.01, 0.02, 0.03, 0.04, 0.05], [0.05] * 5),
            ([0.9, 0.001, 0.8], [0.9, 0.003, 0.9]),
            ([1.0, 1.0], [1.0, 1.0]),
        ]
        for given, expected in cases:
            with self.subTest(given):
                got = statistics.adjusted_p_values(given, "fdr")
                numpy.testing.assert_allclose(got, expected)
                numpy.testing.assert_allclose(statistics.adjusted_p_values(given, "none"),
                                              given)

    def test_smallest_mann_whitney_p(self):
        cases = [((1, 1), 1.0), ((3, 3), 0.1), ((3, 4), 2 / 35), ((4, 4), 2 / 70),
                 ((3, 5), 2 / 56), ((0, 5), 1.0)]
        import scipy.stats
        for (m, n), expected in cases:
            with self.subTest(m=m, n=n):
                self.assertAlmostEqual(statistics.smallest_mann_whitney_p(m, n), expected)
                if m and n and m + n > 2:
                    # SciPy's exact test reaches it with the samples apart.
                    p = scipy.stats.mannwhitneyu(range(m), range(10, 10 + n),
                                                 method="exact").pvalue
                    self.assertAlmostEqual(p, expected)
        self.assertEqual(statistics.mann_whitney_minimum(0.05), 4)
        self.assertEqual(statistics.mann_whitney_minimum(0.1), 3)
        self.assertEqual(statistics.mann_whitney_minimum(0.01), 5)

    @staticmethod
    def simulated_side(name, logs):
        """A Side whose runs have the given log rates (runs x cells)."""
        keys = [(kind, iters) for kind in TYPES for iters in SWEEP]
        source = cells_module.Input(name, "report", keys, [1.0] * len(keys),
                                    numpy.exp(logs).tolist(), cells_module.Setup())
        return cells_module.Side(name, [source])

    def test_false_alarms_of_self_comparisons(self):
        # 200 paired self-comparisons of 4 pairs, 78 cells each, whose noise is
        # shared by the cells of a run (a busy phase of the host) and their own.
        draw = numpy.random.default_rng(2024)
        controlled = uncontrolled = 0
        worst = 0
        repeats = 200
        for _ in range(repeats):
            logs = [draw.normal(0.0, 0.03, (4, 1)) + draw.normal(0.0, 0.02, (4, CELL_COUNT))
                    for _ in range(2)]
            sides = [self.simulated_side(name, side) for name, side in
                     zip(("baseline", "contender"), logs)]
            for correction in ("fdr", "none"):
                cells, _ = statistics.compare_paired(
                    *sides, Settings(correction=correction, threshold=0.0))
                alarms = sum(cell.verdict != "same" for cell in cells)
                if correction == "fdr":
                    controlled += alarms
                    worst = max(worst, alarms)
                else:
                    uncontrolled += alarms
        # Without control, 78 tests at 0.05 raise about 3.9 alarms per comparison.
        self.assertGreater(uncontrolled / repeats, 3.0)
        self.assertLess(uncontrolled / repeats, 4.8)
        # With it, well below one on average.
        self.assertLess(controlled / repeats, 0.5)

    def test_interval_level(self):
        def cells(adjusted):
            found = []
            for p in adjusted:
                cell = statistics.CellResult(("float", 0), 1.0, [1.0], [1.0])
                cell.adjusted_p_value = p
                found.append(cell)
            return found

        cases = [  # adjusted p-values (None: no test), correction, 1 - confidence
            ([0.01, 0.2, 0.04, None], "fdr", 0.05 * 2 / 3),
            ([0.3, 0.2, 0.06], "fdr", 0.05 / 3),
            ([0.05] * 78, "fdr", 0.05),
            ([0.001] + [0.9] * 77, "fdr", 0.05 / 78),
            ([0.01, 0.2, 0.04], "none", 0.05),
            ([None, None], "fdr", 0.05),
        ]
        for adjusted, correction, expected in cases:
            with self.subTest(adjusted=adjusted[:4], correction=correction):
                self.assertAlmostEqual(statistics.interval_level(
                    cells(adjusted), Settings(correction=correction)), expected)

    def test_adjusted_intervals_agree_with_the_verdicts(self):
        # Made-up cells of both kinds, some shifted, at several settings: a
        # verdict other than "same" exactly where the whole adjusted interval
        # lies beyond the band, and the adjusted interval leaves out 1 exactly
        # where the adjustment selects the cell.
        draw = numpy.random.default_rng(38)
        keys = [(kind, iters) for kind in TYPES for iters in SWEEP]
        checked = {"paired": 0, "unpaired": 0, "called": 0, "beyond raw only": 0}
        for repeat in range(40):
            settings = [Settings(), Settings(threshold=0.0), Settings(correction="none"),
                        Settings(level=0.1, threshold=0.05)][repeat % 4]
            paired = repeat % 2 == 0
            shift = numpy.zeros(len(keys))
            moved = draw.choice(len(keys), draw.integers(0, 40), replace=False)
            shift[moved] = draw.normal(0.0, 0.15, len(moved))
            noise = draw.uniform(0.005, 0.08)
            m, n = (draw.integers(3, 8),) * 2 if paired else draw.integers(4, 10, 2)
            logs_a = draw.normal(0.0, noise, (m, len(keys)))
            logs_b = draw.normal(0.0, noise, (n, len(keys))) + shift
            cells = []
            for index, key in enumerate(keys):
                cell = statistics.CellResult(key, 1.0, numpy.exp(logs_a[:, index]).tolist(),
                                             numpy.exp(logs_b[:, index]).tolist())
                if paired:
                    statistics.paired_cell(cell, settings)
                else:
                    statistics.unpaired_cell(cell, settings)
                cells.append(cell)
            level = statistics.judge(cells, settings)
            self.assertEqual(level, statistics.interval_level(cells, settings))
            for cell in cells:
                if cell.p_value is None:
                    continue
                checked["paired" if paired else "unpaired"] += 1
                low, high = cell.adjusted_low, cell.adjusted_high
                beyond = high < 1.0 - settings.threshold or low > 1.0 + settings.threshold
                self.assertEqual(beyond, cell.verdict != "same", vars(cell))
                if cell.verdict != "same":
                    checked["called"] += 1
                    self.assertEqual(cell.verdict, "slower" if high < 1.0 else "faster")
                if (cell.high < 1.0 - settings.threshold or cell.low > 1.0 + settings.threshold) \
                        and not beyond:
                    checked["beyond raw only"] += 1
                self.assertEqual(low > 1.0 or high < 1.0,
                                 cell.adjusted_p_value <= settings.level, vars(cell))
                # The adjusted level is never below the raw one.
                self.assertLessEqual(low, cell.low * (1 + 1e-12))
                self.assertGreaterEqual(high, cell.high * (1 - 1e-12))
                self.assertTrue(low <= cell.ratio <= high)
        # Each kind of cell was met: tested, called, and beyond the band only raw.
        self.assertTrue(all(count > 50 for count in checked.values()), checked)

    def test_a_raw_interval_beyond_the_band_in_a_cell_not_selected(self):
        # Four pairs, three cells about 22 % slower with p-values near 0.005:
        # their 95 % intervals lie wholly below 0.98, but over 78 cells the
        # adjustment selects none of them. The table shows the interval the
        # verdict "same" rests on, which reaches past 1.
        spread = numpy.array([-1.0, 1.0, -0.5, 0.5])
        logs_a = numpy.zeros((4, CELL_COUNT))
        logs_b = numpy.tile(0.02 * spread[[1, 0, 3, 2]], (CELL_COUNT, 1)).T
        for column in (9, 10, 11):       # float 20, 24, 28
            logs_b[:, column] = -0.25 + 0.0735 * spread
        baseline = self.simulated_side("baseline", logs_a)
        contender = self.simulated_side("contender", logs_b)
        settings = Settings()
        cells, summaries = statistics.compare_paired(baseline, contender, settings)
        level = statistics.interval_level(cells, settings)
        self.assertAlmostEqual(level, 0.05 / 78)
        rule = text_output.rule_text(settings, 78, 0, level)
        self.assertIn("at 99.94 % = 1 - 0.05 / 78, no cell being selected", rule)
        text = text_output.comparison_text(baseline, contender, cells, summaries, True,
                                           settings, rule)
        self.assertIn("\n" + rule + "\n", text)
        for cell in cells[9:12]:
            self.assertAlmostEqual(cell.p_value, 0.005, delta=0.0015)
            self.assertLess(cell.high, 0.9)
            self.assertGreater(cell.adjusted_p_value, 0.05)
            self.assertGreater(cell.adjusted_high, 1.0)
            self.assertEqual(cell.verdict, "same")
            row = [line for line in text.splitlines()
                   if line.split()[:2] == ["float", str(cell.compute_iters)]]
            self.assertEqual(len(row), 1)
            self.assertIn("[%.3f, %.3f]    same" % (cell.adjusted_low, cell.adjusted_high),
                          row[0])
            self.assertNotIn("%.3f]" % cell.high, row[0])

    def test_mann_whitney_interval_is_the_test_turned_round(self):
        # The interval leaves out the k smallest and k largest of the m x n log
        # ratios, k the number of values of U the test rejects: the critical
        # values of the tables (two-sided) are k - 1.
        import scipy.stats
        cases = [  # m, n, level, k
            (4, 4, 0.05, 1), (5, 5, 0.05, 3), (7, 7, 0.05, 9), (7, 7, 0.01, 5),
            (10, 10, 0.05, 24), (10, 10, 0.01, 17), (4, 9, 0.05, 5), (3, 3, 0.1, 1),
            (5, 5, 0.05 / 78, 0),
        ]
        draw = numpy.random.default_rng(5)
        for m, n, level, k in cases:
            with self.subTest(m=m, n=n, level=level):
                baseline = numpy.exp(draw.normal(0.0, 0.05, m)).tolist()
                contender = numpy.exp(draw.normal(-0.03, 0.05, n)).tolist()
                cell = statistics.CellResult(("float", 0), 1.0, baseline, contender)
                statistics.unpaired_cell(cell, Settings(level=0.1))
                low, high = cell.interval(level)
                ratios = numpy.sort(numpy.divide.outer(contender, baseline), axis=None)
                if k == 0:
                    self.assertEqual((low, high), (0.0, math.inf))
                    continue
                self.assertAlmostEqual(low, ratios[k - 1])
                self.assertAlmostEqual(high, ratios[m * n - k])
                # Just beyond a bound the test rejects, just inside it does not.
                for bound, outside in ((low, 1.0 - 1e-9), (high, 1.0 + 1e-9)):
                    for factor, rejected in ((outside, True), (1.0 / outside, False)):
                        p = scipy.stats.mannwhitneyu(numpy.multiply(baseline, bound * factor),
                                                     contender, method="exact").pvalue
                        self.assertEqual(p <= level, rejected, (bound, factor, p))

    @staticmethod
    def run_side(name, logs):
        """A Side of one input per run, as --run makes them."""
        keys = [(kind, iters) for kind in TYPES for iters in SWEEP]
        return cells_module.Side(name, [
            cells_module.Input("%s %d" % (name, k), "report", keys, [1.0] * len(keys),
                               [numpy.exp(run).tolist()], cells_module.Setup())
            for k, run in enumerate(logs)])

    def test_position_effects_of_simulated_hosts(self):
        # 100 self-comparisons of 4 counterbalanced pairs with the noise of the
        # simulation above; in half of them the run second in a pair is 20 %
        # slower in the 9 cells at 20 to 28 iterations.
        draw = numpy.random.default_rng(26)
        keys = [(kind, iters) for kind in TYPES for iters in SWEEP]
        hit = numpy.array([iters in (20, 24, 28) for _, iters in keys])
        orders = pairs.pair_orders(4, "alternate")
        found = {False: 0, True: 0}
        named_where = named_elsewhere = alarms = 0
        for repeat in range(100):
            effect = repeat % 2 == 1
            logs = {letter: draw.normal(0.0, 0.03, (4, 1)) + draw.normal(0.0, 0.02, (4, 78))
                    for letter in "AB"}
            if effect:
                for number, order in enumerate(orders):
                    logs[order[1]][number] += numpy.where(hit, math.log(0.8), 0.0)
            baseline = self.run_side("baseline", logs["A"])
            contender = self.run_side("contender", logs["B"])
            cells, _ = statistics.compare_paired(baseline, contender, Settings())
            alarms += sum(cell.verdict != "same" for cell in cells)
            result = position.position_effect(baseline, contender, orders, Settings())
            named = result.named()
            found[effect] += bool(named)
            if effect:
                named_where += sum(1 for cell in named if cell.compute_iters in (20, 24, 28))
                named_elsewhere += sum(1 for cell in named
                                       if cell.compute_iters not in (20, 24, 28))
            warning = position.position_warning(result, orders)
            self.assertEqual(warning is None, not named)
        # A quiet host is rarely warned of (as rarely as a self-comparison marks
        # a cell); a position effect mostly is, and few of the cells named are
        # not among those it slows down (the adjustment's false discovery
        # rate, 5 %). It raises no alarm in the comparison itself.
        self.assertLessEqual(found[False], 3)
        self.assertGreaterEqual(found[True], 30)
        self.assertLessEqual(named_elsewhere, 0.05 * (named_where + named_elsewhere))
        self.assertGreater(named_where, 200)
        self.assertLessEqual(alarms, 10)
        # Without both orders there is no telling the position from the command.
        self.assertIsNone(position.position_effect(baseline, contender, ["AB"] * 4,
                                                   Settings()))

    def test_paired_interval_and_ratio(self):
        logs_a = numpy.zeros((3, CELL_COUNT))
        shifts = numpy.log([0.9, 0.92, 0.88])
        logs_b = logs_a + shifts[:, None]
        cells, summaries = statistics.compare_paired(
            self.simulated_side("baseline", logs_a), self.simulated_side("contender", logs_b),
            Settings())
        expected = math.exp(shifts.mean())
        half = 4.302652729911275 * shifts.std(ddof=1) / math.sqrt(3)   # t(0.975, 2)
        for item in (cells[0], summaries[2]):
            low = item.low
            ratio = getattr(item, "ratio", None) or item.geometric_mean
            self.assertAlmostEqual(ratio, expected)
            self.assertAlmostEqual(low, math.exp(shifts.mean() - half))
            self.assertAlmostEqual(item.high, math.exp(shifts.mean() + half))
        self.assertEqual(cells[0].verdict, "slower")


if __name__ == "__main__":
    unittest.main()


if __name__ == "__main__":
    unittest.main()
