"""Tests of tools/korvanta-compare: the JSON document, the picture and the
regression gate.

Run with the interpreter that has SciPy and matplotlib (/usr/bin/python3 on
Debian)."""

import json
import math
import os
import tempfile
import unittest

import numpy
from compare_fixtures import (
    CELL_COUNT, CELL_KEYS, compare_json, noisy_runs, run_tool, unbounded, write, write_bench,
    write_reports)
from fake_report import SWEEP, TYPES, scaled


class JsonTest(unittest.TestCase):
    def test_keys_and_values(self):
        with tempfile.TemporaryDirectory() as work:
            a = write_reports(work, "a", 4, noise=0.005)
            b = write_reports(work, "b", 5, scaled(0.9, 64), 0.005, seed=20)
            document, done = compare_json([a, b], work)
            self.assertEqual(sorted(os.listdir(work)),
                             sorted(["out.json"] + ["a%d.txt" % k for k in range(1, 5)]
                                    + ["b%d.txt" % k for k in range(1, 6)]))
        self.assertEqual(list(document), ["format", "mode", "baseline", "contender", "settings",
                                          "pair_order", "cells", "summary", "counts",
                                          "position", "warnings"])
        self.assertEqual(document["format"], "korvanta-compare 1")
        self.assertEqual(document["mode"], "unpaired")
        self.assertEqual(document["baseline"]["inputs"], ["a%d.txt" % k for k in range(1, 5)])
        self.assertEqual(document["baseline"]["runs"], 4)
        self.assertEqual(document["baseline"]["setup"],
                         {"array_bytes": 8 << 20, "threads": 2, "simd_target": None,
                          "cpu_model": None, "version": "v0.04-51-g031ea20"})
        self.assertEqual(document["settings"]["level"], 0.05)
        self.assertEqual(document["settings"]["threshold"], 0.02)
        self.assertEqual(document["settings"]["correction"], "fdr")
        self.assertIn("Mann-Whitney", document["settings"]["test"])
        # Nothing ran in pairs.
        self.assertEqual([document["settings"][key] for key in ("order", "seed", "pause_seconds")],
                         [None, None, None])
        self.assertIsNone(document["pair_order"])
        self.assertIsNone(document["position"])
        # The adjusted intervals are at 1 - 0.05 R / 78 for the R cells selected.
        selected = sum(c["adjusted_p_value"] <= 0.05 for c in document["cells"])
        self.assertGreaterEqual(selected, 30)
        self.assertAlmostEqual(document["settings"]["adjusted_confidence"],
                               1.0 - 0.05 * selected / 78)
        rule = document["settings"]["rule"]
        self.assertIn("verdict \"slower\" (\"faster\") when the adjusted p-value is at most "
                      "0.05 and the whole adjusted interval lies below 0.98 (above 1.02)", rule)
        self.assertIn("= 1 - 0.05 x %d / 78 for the %d cells selected" % (selected, selected),
                      rule)
        self.assertIn("\n" + rule + "\n", done.stdout)
        self.assertEqual(len(document["cells"]), CELL_COUNT)
        self.assertEqual([(c["type"], c["compute_iters"]) for c in document["cells"]],
                         [(kind, iters) for kind in TYPES for iters in SWEEP])
        for cell in document["cells"]:
            self.assertEqual(set(cell), CELL_KEYS)
            self.assertIn(cell["verdict"], ("faster", "slower", "same", "unknown"))
            self.assertEqual(len(cell["baseline_rates_ops_per_s"]), 4)
            self.assertEqual(len(cell["contender_rates_ops_per_s"]), 5)
            self.assertAlmostEqual(cell["baseline_median_ops_per_s"] / 1e9,
                                   float(numpy.median(cell["baseline_rates_ops_per_s"])) / 1e9)
            # The median of the ratios of every contender sample to every baseline
            # sample (of two in the middle, their geometric mean).
            self.assertAlmostEqual(cell["ratio"], math.exp(numpy.median(numpy.log(
                numpy.divide.outer(cell["contender_rates_ops_per_s"],
                                   cell["baseline_rates_ops_per_s"])))))
            self.assertLessEqual(cell["low"], cell["ratio"])
            self.assertGreaterEqual(cell["high"], cell["ratio"])
            # At a level no lower than the raw one, the adjusted interval holds it
            # (null: no upper bound).
            self.assertLessEqual(cell["adjusted_low"], cell["low"])
            self.assertGreaterEqual(unbounded(cell["adjusted_high"]), cell["high"])
            self.assertIsNone(cell["position"])
            self.assertGreaterEqual(cell["adjusted_p_value"], cell["p_value"])
            expected = "slower" if cell["compute_iters"] >= 64 else "same"
            self.assertEqual(cell["verdict"], expected, cell)
        self.assertEqual(list(document["summary"]), list(TYPES))
        for summary in document["summary"].values():
            self.assertEqual(set(summary), {"geometric_mean", "low", "high", "cells", "faster",
                                            "slower", "same", "unknown"})
            self.assertEqual((summary["cells"], summary["slower"], summary["same"]),
                             (26, 10, 16))
            self.assertAlmostEqual(summary["geometric_mean"], 0.9 ** (10 / 26), delta=0.005)
        self.assertEqual(document["counts"], {"faster": 0, "slower": 30, "same": 48,
                                              "unknown": 0})
        self.assertEqual(document["warnings"], [])
        # The text table says the same, row by row.
        rows = [line.split() for line in done.stdout.splitlines()
                if line.split()[:1] and line.split()[0] in TYPES and line.split()[1].isdigit()]
        self.assertEqual(len(rows), CELL_COUNT)
        for row, cell in zip(rows, document["cells"]):
            self.assertEqual((row[0], int(row[1]), float(row[5]), row[-1]),
                             (cell["type"], cell["compute_iters"], round(cell["ratio"], 3),
                              cell["verdict"]))
            # The interval shown is the one the verdict rests on.
            self.assertEqual(" ".join(row[6:8]), "[%.3f, %.3f]" % (
                cell["adjusted_low"], unbounded(cell["adjusted_high"])))
            self.assertAlmostEqual(float(row[3]), cell["baseline_median_ops_per_s"] / 1e9,
                                   delta=0.006)

    def test_help_lists_the_keys(self):
        with tempfile.TemporaryDirectory() as work:
            done = run_tool(["--help"], work)
        self.assertEqual(done.returncode, 0)
        for key in ("--pairs N", "--fail-if-slower PCT", "--threshold PCT", "0.02 is 2 %",
                    "--order {alternate,random}", "--seed N", "--pause SECONDS",
                    "\"korvanta-compare 1\"", "adjusted_p_value", "adjusted_low", "pair_order",
                    "pause_seconds", "exit status: 0 compared"):
            self.assertIn(key, done.stdout)

    def test_to_a_device(self):
        with tempfile.TemporaryDirectory() as work:
            a = write_reports(work, "a", 1)
            done = run_tool(["--json", "/dev/null", a, a], work)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(sorted(os.listdir(work)), ["a1.txt"])

    def test_written_whole_over_an_old_file(self):
        with tempfile.TemporaryDirectory() as work:
            a = write_reports(work, "a", 1)
            write(work, "out.json", "old")
            done = run_tool(["--json", "out.json", a, a], work)
            self.assertEqual(done.returncode, 0)
            with open(os.path.join(work, "out.json")) as handle:
                text = handle.read()
            self.assertEqual(json.loads(text)["format"], "korvanta-compare 1")
            # One line per member and per cell, the brackets of the cells and the document.
            self.assertEqual(text.count("\n"), len(json.loads(text)) + CELL_COUNT + 3)
            self.assertEqual(sorted(os.listdir(work)), ["a1.txt", "out.json"])


class PictureTest(unittest.TestCase):
    def test_pictures(self):
        with tempfile.TemporaryDirectory() as work:
            a = write_reports(work, "a", 6, noise=0.005)
            b = write_reports(work, "b", 6, scaled(0.8, 64), 0.005, seed=20)
            for name in ("cmp.png", "cmp.svg", "cmp.pdf"):
                with self.subTest(name):
                    done = run_tool(["-o", name, a, b], work)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertIn("korvanta-compare: wrote %s\n" % name, done.stderr)
                    with open(os.path.join(work, name), "rb") as handle:
                        data = handle.read()
                    magic = {"png": b"\x89PNG", "svg": b"<?xml", "pdf": b"%PDF"}
                    self.assertTrue(data.startswith(magic[name[-3:]]), data[:10])
            # Text stays text: the axes, the panels and the band are named.
            with open(os.path.join(work, "cmp.svg"), encoding="utf-8") as handle:
                svg = handle.read()
            for text in ("contender / baseline", "operations per byte",
                         "single precision (float)", "integer (int32)", "same within 2 %",
                         "slower", "0 faster, 30 slower, 48 same, 0 unknown"):
                self.assertIn(text, svg)
            self.assertEqual(sorted(n for n in os.listdir(work) if n.startswith("cmp")),
                             ["cmp.pdf", "cmp.png", "cmp.svg"])


class GateTest(unittest.TestCase):
    """--fail-if-slower: exit status 1 when a cell is significantly slower
    by more than the given percentage; the outputs are written all the same."""

    def test_gate(self):
        with tempfile.TemporaryDirectory() as work:
            # Seven samples a side: enough to find three cells out of 78.
            base = write_bench(work, "base.json", noisy_runs(7, noise=0.005))
            three = write_bench(work, "three.json", noisy_runs(
                7, scaled(0.9, 256, ("double",)), 0.005, seed=40))
            all_3 = write_bench(work, "all-3.json", noisy_runs(7, scaled(0.97), 0.002, seed=80))
            noisy = write_bench(work, "noisy.json", noisy_runs(7, noise=0.3, seed=60))
            cases = [  # contender, gate, status, cells named
                (three, "5", 1, r"3 cells slower by more than 5 %: double 256 \(0\.(89|90)\d\), "
                                 r"double 320"),
                (three, "15", 0, None),
                (base, "0", 0, None),
                (all_3, "5", 0, None),
                (all_3, "2", 1, r"7\d cells slower by more than 2 %: float 0 \(0\.9"),
                (noisy, "5", 0, None),
            ]
            path = os.path.join(work, "out.json")
            for contender, gate, status, named in cases:
                with self.subTest(contender=os.path.basename(contender), gate=gate):
                    if os.path.exists(path):
                        os.unlink(path)
                    done = run_tool(["--fail-if-slower", gate, "--json", path, base,
                                     contender], work)
                    self.assertEqual(done.returncode, status, done.stderr)
                    self.assertTrue(os.path.exists(path))
                    self.assertIn("78 cells:", done.stdout)
                    last = done.stderr.splitlines()[-1]
                    if named:
                        self.assertRegex(last, "^korvanta-compare: " + named)
                    else:
                        self.assertNotIn("slower by more than", done.stderr)


if __name__ == "__main__":
    unittest.main()
