"""Tests of a korvanta-bench document read as a run by korvanta-plot: its
cells at their median, with bars from the worst to the best sweep."""

import json
import os
import tempfile
import unittest

from plot_fixtures import (REAL_RUN, THREE_SWEEPS, TWO_THREADS, drawn_texts, fixture_limits,
                           read_text, run_tool, series, svg_texts, write_file)
# After plot_fixtures, which puts the tool's folder on the path.
from korvanta_plot import bench_report, report, report_json


def three_sweeps_document():
    with open(THREE_SWEEPS, encoding="utf-8") as handle:
        return json.load(handle)


def one_sweep(document):
    """The document as a run of one sweep: samples of one, no spread."""
    document["repeats"] = 1
    for cell in document["cells"]:
        rate = cell["rate_ops_per_s"]
        cell["samples"] = {key: values[1:2] for key, values in cell["samples"].items()}
        cell["rate_spread"] = {"best": rate, "median": rate, "worst": rate,
                               "relative_iqr": 0}
    return document


def spread_bars(drawn):
    """{(intensity, low, high)} of the error bars drawn."""
    found = set()
    for container in drawn.axes.containers:
        for collection in container.lines[2]:
            for segment in collection.get_segments():
                (x, low), (_, high) = segment
                found.add((round(x, 6), round(low, 6), round(high, 6)))
    return found


class SpreadTest(unittest.TestCase):
    """A korvanta-bench document as a run: medians, and bars from the worst
    to the best sweep."""

    def test_cells_at_their_median_with_their_spread(self):
        run = bench_report.report_from_bench(three_sweeps_document(), "bench.json")
        self.assertEqual((run.sweeps, run.memory_mb, run.threads, run.version, run.complete),
                         (3, 256, 2, "v0.04-160-g1a2b3c4", True))
        self.assertEqual(run.iters, [0, 4, 16, 64, 512])
        self.assertEqual(run.setup_text(), "2 threads, 256 MB working memory, median of 3 sweeps")
        by_key = series(run)
        self.assertEqual([s.key for s in run.series], ["single", "double", "integer"])
        cells = {(c["type"], c["compute_iters"]): c for c in three_sweeps_document()["cells"]}
        for s in run.series:
            for index, iters in enumerate(s.iters):
                cell = cells[(s.json_name, iters)]
                spread = cell["rate_spread"]
                with self.subTest(type=s.json_name, iters=iters):
                    self.assertEqual(s.intensity[index], cell["ops_per_byte"])
                    self.assertAlmostEqual(s.rate[index], spread["median"] / 1e9)
                    self.assertAlmostEqual(s.worst[index], spread["worst"] / 1e9)
                    self.assertAlmostEqual(s.best[index], spread["best"] / 1e9)
                    self.assertAlmostEqual(s.bandwidth[index] * s.intensity[index],
                                           s.rate[index])
        self.assertEqual(by_key["single"].unstable, [False, True, False, False, False])

    def test_bars_from_worst_to_best(self):
        run = bench_report.report_from_bench(three_sweeps_document(), "bench.json")
        drawn, _, legend, _ = drawn_texts([run], None)
        bars = spread_bars(drawn)
        drawn.plt.close(drawn.figure)
        expected = {(round(x, 6), round(low, 6), round(high, 6))
                    for s in run.series for x, _, low, high in s.spreads()}
        self.assertEqual(len(expected), 15)
        self.assertEqual(bars, expected)
        for name in ("single precision", "double precision", "integer"):
            self.assertIn(name + ", median of 3 sweeps", legend)
        self.assertEqual(legend[-1], "worst to best of 3 sweeps")

    def test_one_sweep_has_no_bars(self):
        old = three_sweeps_document()
        # A document from before repeats: none of the new keys.
        del old["repeats"], old["sweeps"]
        for cell in old["cells"]:
            for key in ("samples", "rate_spread", "executions_seconds", "unstable"):
                del cell[key]
        for name, document in (("one sweep", one_sweep(three_sweeps_document())),
                               ("no repeats known", old)):
            with self.subTest(name):
                run = bench_report.report_from_bench(document, "bench.json")
                self.assertEqual(run.sweeps, 1)
                drawn, _, legend, _ = drawn_texts([run], fixture_limits())
                bars = spread_bars(drawn)
                drawn.plt.close(drawn.figure)
                self.assertEqual(bars, set())
                self.assertIn("single precision, measured", legend)
                self.assertFalse([entry for entry in legend if "sweeps" in entry])

    def test_documents_as_inputs(self):
        with tempfile.TemporaryDirectory() as work:
            # Named, from a pipe, as limits and run at once, overlaid with a report.
            for args, stdin_text, summary in (
                    ([THREE_SWEEPS], "", "5 rows, 3 types"),
                    (["-"], read_text(THREE_SWEEPS), "5 rows, 3 types"),
                    (["--limits", THREE_SWEEPS, THREE_SWEEPS], "", "5 rows, 3 types"),
                    ([THREE_SWEEPS, TWO_THREADS], "", "2 runs: 5 + 26 rows, 3 types")):
                with self.subTest(args=args):
                    result = run_tool(args + ["-o", "s.svg"], stdin_text, work)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertTrue(result.stderr.decode().endswith(
                        "wrote s.svg (%s)\n" % summary), result.stderr.decode())
                    with open(os.path.join(work, "s.svg"), "rb") as handle:
                        texts = svg_texts(handle.read())
                    self.assertIn("worst to best of 3 sweeps", texts)
            # Of the last picture's two runs, the document's.
            unstable = ("1 of 15 cells unstable by korvanta-bench's measure (float at 4 "
                        "iterations): their sweeps or executions spread beyond its threshold")
            self.assertIn("korvanta-plot: warning: bench-3-sweeps.json: " + unstable,
                          result.stderr.decode())

    def test_documents_that_are_no_run(self):
        own = report_json.report_json(report.parse_report(REAL_RUN))
        no_cells = three_sweeps_document()
        no_cells["cells"] = []
        cases = [
            ("korvanta-plot's JSON", own, "format is \"korvanta-plot report 1\""),
            ("no cells", json.dumps(no_cells), "cells is empty"),
            ("not JSON", "{ not json", "not JSON"),
        ]
        for name, text, reason in cases:
            with self.subTest(name):
                with tempfile.TemporaryDirectory() as work:
                    write_file(work, "in.json", text)
                    result = run_tool(["in.json", "-o", "r.svg"], "", work)
                    self.assertEqual(result.returncode, 2)
                    message = result.stderr.decode()
                    self.assertTrue(message.startswith(
                        "korvanta-plot: in.json: not a korvanta-cpu report or korvanta-bench "
                        "--json document: "), message)
                    self.assertIn(reason, message)
                    self.assertEqual(os.listdir(work), ["in.json"])
        with tempfile.TemporaryDirectory() as work:
            result = run_tool(["--json", "out.json", THREE_SWEEPS], "", work)
            self.assertEqual(result.returncode, 2)
            self.assertIn("bench-3-sweeps.json is a korvanta-bench document, JSON already",
                          result.stderr.decode())
            self.assertEqual(os.listdir(work), [])


if __name__ == "__main__":
    unittest.main()
