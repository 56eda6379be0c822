"""Tests of tools/korvanta-compare: reading both sides of a comparison.

Run with the interpreter that has SciPy and matplotlib (/usr/bin/python3 on
Debian)."""

import json
import os
import tempfile
import unittest

from compare_fixtures import (
    CELL_COUNT, bench_document, compare_json, noisy_runs, write, write_reports)
from fake_report import model_rates, report_text, scaled
from korvanta_compare import cells as cells_module  # noqa: E402
from korvanta_compare import inputs, statistics  # noqa: E402
from korvanta_compare.verdicts import Settings  # noqa: E402


class ReadingTest(unittest.TestCase):
    """Reports and korvanta-bench documents become the same cells."""

    def test_report_and_document_of_the_same_rates_agree(self):
        rates = model_rates(scaled(0.8, 64), noise=0.05, seed=3)
        from_report = inputs.parse_report_text(report_text(rates), "r.txt")
        from_document = inputs.bench_input(bench_document([rates]), "b.json")
        self.assertEqual(from_report.keys, from_document.keys)
        self.assertEqual(len(from_report.keys), CELL_COUNT)
        self.assertEqual(from_report.keys[:2], [("float", 0), ("float", 1)])
        self.assertEqual(from_report.keys[26], ("double", 0))
        # The report rounds rates to 2 decimals.
        for printed, exact in zip(from_report.runs[0], from_document.runs[0]):
            self.assertAlmostEqual(printed, exact, delta=0.006)
        self.assertEqual(from_report.ops_per_byte, from_document.ops_per_byte)
        self.assertEqual((from_report.setup.array_bytes, from_report.setup.threads,
                          from_report.setup.version, from_report.setup.simd_target),
                         (8 << 20, 2, "v0.04-51-g031ea20", None))
        self.assertEqual((from_document.setup.simd_target, from_document.setup.cpu_model),
                         ("AVX-512", "AMD EPYC 9R45"))

    def test_samples_make_runs(self):
        runs = noisy_runs(3, noise=0.02)
        with_samples = inputs.bench_input(bench_document(runs), "b.json")
        self.assertEqual(len(with_samples.runs), 3)
        for k, run in enumerate(runs):
            self.assertAlmostEqual(with_samples.runs[k][0], run[("float", 0)])
        # Without samples: one run, from rate_ops_per_s.
        without = inputs.bench_input(bench_document(runs, samples=False), "b.json")
        self.assertEqual(len(without.runs), 1)
        median = sorted(run[("int32", 512)] for run in runs)[1]
        self.assertAlmostEqual(without.runs[0][without.keys.index(("int32", 512))], median)

    def test_failed_samples_are_left_out_of_their_cell(self):
        document = bench_document(noisy_runs(5, noise=0.01))
        document["cells"][0]["samples"]["rate_ops_per_s"][2] = None   # float 0
        document["cells"][1]["rate_ops_per_s"] = None                  # no effect: samples
        side = cells_module.Side("baseline", [inputs.bench_input(document, "b.json")])
        cells, _ = statistics.compare_unpaired(side, side, Settings())
        self.assertEqual(len(cells[0].baseline), 4)
        self.assertEqual(len(cells[26].baseline), 5)

    def test_values_that_are_no_measurement(self):
        # A best time of 0 ms prints inf; a document may lack a figure.
        def broken(text, iters):
            lines = text.splitlines(keepends=True)
            for index, line in enumerate(lines):
                fields = line.rstrip("\n").split(",")
                if len(fields) == 13 and fields[0].strip() == str(iters):
                    fields[10:13] = ["    0.00", "     inf", "    inf"]
                    lines[index] = ",".join(fields) + "\n"
            return "".join(lines)

        with tempfile.TemporaryDirectory() as work:
            names = write_reports(work, "a", 5, noise=0.005).split(",")
            for name in names[:2]:
                with open(name) as handle:
                    text = handle.read()
                write(work, os.path.basename(name), broken(text, 16))
            document = bench_document(noisy_runs(5, noise=0.005, seed=9))
            document["cells"][0]["ops_per_byte"] = None
            b = write(work, "b.json", json.dumps(document))
            result, done = compare_json(["-o", "p.png", ",".join(names), b], work)
            self.assertEqual(done.returncode, 0, done.stderr)
            cells = {(c["type"], c["compute_iters"]): c for c in result["cells"]}
            self.assertEqual(len(cells[("int32", 16)]["baseline_rates_ops_per_s"]), 3)
            self.assertEqual(len(cells[("float", 16)]["baseline_rates_ops_per_s"]), 5)
            self.assertIsNotNone(cells[("int32", 16)]["ratio"])
            self.assertEqual(cells[("float", 0)]["ops_per_byte"], 0.25)   # the baseline's
            # With the document as baseline, the cell has no operations per byte.
            result, _ = compare_json([b, ",".join(names)], work)
            self.assertIsNone(result["cells"][0]["ops_per_byte"])
            self.assertIsNotNone(result["summary"]["int32"]["low"])

    def test_comma_lists_and_names_with_commas(self):
        with tempfile.TemporaryDirectory() as work:
            listed = write_reports(work, "a", 3)
            self.assertEqual(inputs.split_side(listed), listed.split(","))
            odd = write(work, "x,y.txt", report_text(model_rates()))
            self.assertEqual(inputs.split_side(odd), [odd])
            baseline, contender = inputs.read_sides(listed, odd)
            self.assertEqual((baseline.run_count, contender.run_count), (3, 1))
            self.assertEqual(baseline.description(), "a1.txt, a2.txt, a3.txt (3 runs)")


if __name__ == "__main__":
    unittest.main()
