"""Tests of tools/korvanta-compare: reading both sides, the verdicts on
made-up measurements whose answer is known, paired runs of fake commands,
refusals, warnings, the JSON document, the picture and the regression gate.

The reports are made by fake_report.py, in korvanta-cpu's exact format,
from a model roofline with chosen scales and noise; no test measures time.
Run with the interpreter that has SciPy and matplotlib (/usr/bin/python3 on
Debian)."""

import json
import math
import os
import shlex
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.environ.get("KORVANTA_COMPARE",
                      os.path.join(HERE, "..", "..", "tools", "korvanta-compare"))
sys.path.insert(0, os.path.dirname(os.path.abspath(TOOL)))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True

import numpy  # noqa: E402

from fake_report import SWEEP, TYPES, model_rates, report_text, scaled  # noqa: E402
from korvanta_compare import cells as cells_module  # noqa: E402
from korvanta_compare import inputs, pairs, position, statistics, text_output  # noqa: E402
from korvanta_compare.verdicts import Settings  # noqa: E402

FAKE = os.path.join(HERE, "fake_report.py")
PYTHON = sys.executable
CELL_COUNT = len(SWEEP) * len(TYPES)
CELL_KEYS = {"type", "compute_iters", "ops_per_byte", "baseline_median_ops_per_s",
             "contender_median_ops_per_s", "ratio", "low", "high", "adjusted_low",
             "adjusted_high", "p_value", "adjusted_p_value", "verdict", "reason", "position",
             "baseline_rates_ops_per_s", "contender_rates_ops_per_s"}
POSITION_KEYS = {"ratio", "low", "high", "adjusted_low", "adjusted_high", "p_value",
                 "adjusted_p_value", "verdict"}


def run_tool(args, cwd):
    return subprocess.run([PYTHON, TOOL] + args, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, cwd=cwd, text=True,
                          env=dict(os.environ, PYTHONDONTWRITEBYTECODE="1"))


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as handle:
        handle.write(text)
    return path


def write_reports(folder, prefix, count, factor=scaled(1.0), noise=0.0, seed=0, **options):
    """count reports of the model, run k with seed seed + k; their names
    joined by commas, as one side of the command line."""
    names = []
    for k in range(count):
        rates = model_rates(factor, options.get("memory_mb", 8), noise, seed + k)
        names.append(write(folder, "%s%d.txt" % (prefix, k + 1), report_text(rates, **options)))
    return ",".join(names)


def bench_document(runs, samples=True, version="v0.04-51-g031ea20", threads=2,
                   simd_target="AVX-512", cpu_model="AMD EPYC 9R45", array_bytes=8 << 20):
    """A korvanta-bench document with the cells of the given runs (rates in
    10^9 per second), one sample per run; without samples, one run only and
    the document as written before repeats existed."""
    cells = []
    for iters in SWEEP:
        for kind in TYPES:
            rates = [run[(kind, iters)] * 1e9 for run in runs]
            cell = {"type": kind, "compute_iters": iters,
                    "ops_per_byte": (2 * iters + 1) / (8 if kind == "double" else 4),
                    "rate_ops_per_s": sorted(rates)[len(rates) // 2],
                    "bandwidth_bytes_per_s": 1e10}
            if samples:
                cell["samples"] = {"seconds": [1e-3] * len(rates), "rate_ops_per_s": rates,
                                   "bandwidth_bytes_per_s": [1e10] * len(rates)}
            cells.append(cell)
    return {"format": "korvanta-bench 1", "version": version,
            "machine": {"cpu_model": cpu_model, "simd_target": simd_target,
                        "threads": threads, "logical_cpus": 2},
            "array_bytes": array_bytes, "cells": cells, "warnings": []}


def write_bench(folder, name, runs, **options):
    return write(folder, name, json.dumps(bench_document(runs, **options)))


def noisy_runs(count, factor=scaled(1.0), noise=0.0, seed=0):
    return [model_rates(factor, 8, noise, seed + k) for k in range(count)]


def compare_json(args, cwd):
    """Runs the tool with --json; the document and the finished process."""
    path = os.path.join(cwd, "out.json")
    done = run_tool(["--json", path] + args, cwd)
    if done.returncode not in (0, 1):
        raise AssertionError("status %d: %s" % (done.returncode, done.stderr))
    with open(path) as handle:
        return json.load(handle), done


def verdicts(document, kinds=TYPES, from_iters=0):
    return {cell["verdict"] for cell in document["cells"]
            if cell["type"] in kinds and cell["compute_iters"] >= from_iters}


def unbounded(high):
    """An interval's upper bound from the JSON, where null means none."""
    return math.inf if high is None else high


def fake_command(*options):
    return " ".join(shlex.quote(word) for word in [PYTHON, FAKE] + list(options))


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


class UnpairedVerdictTest(unittest.TestCase):
    """Two sets of samples whose answer is known, through the command line."""

    def check(self, baseline, contender, expected, kinds=TYPES, from_iters=0, args=()):
        with tempfile.TemporaryDirectory() as work:
            document, done = compare_json(list(args) + [baseline(work), contender(work)], work)
            self.assertEqual(verdicts(document, kinds, from_iters), {expected}, done.stdout)
            return document, done

    def test_identical_sample_sets_are_the_same(self):
        runs = noisy_runs(5, noise=0.02, seed=10)
        for name, maker in (("documents", lambda w, n: write_bench(w, n + ".json", runs)),
                            ("reports", lambda w, n: write_reports(w, n, 5, noise=0.02,
                                                                   seed=10))):
            with self.subTest(name):
                document, _ = self.check(lambda w: maker(w, "a"), lambda w: maker(w, "b"),
                                         "same")
                for cell in document["cells"]:
                    self.assertAlmostEqual(cell["ratio"], 1.0)
                    self.assertLessEqual(cell["low"], 1.0)
                    self.assertGreaterEqual(cell["high"], 1.0)
                    self.assertGreater(cell["p_value"], 0.5)
                for summary in document["summary"].values():
                    self.assertAlmostEqual(summary["geometric_mean"], 1.0)

    def test_a_ten_percent_shift_under_small_noise_is_slower(self):
        document, done = self.check(
            lambda w: write_bench(w, "old.json", noisy_runs(5, noise=0.005, seed=1)),
            lambda w: write_bench(w, "new.json", noisy_runs(5, scaled(0.9), 0.005, seed=50)),
            "slower")
        for cell in document["cells"]:
            self.assertAlmostEqual(cell["ratio"], 0.9, delta=0.01)
            self.assertLess(cell["low"], cell["ratio"])
            self.assertLess(cell["high"], 0.98)
            self.assertLessEqual(cell["adjusted_p_value"], 0.05)
        for summary in document["summary"].values():
            self.assertAlmostEqual(summary["geometric_mean"], 0.9, delta=0.005)
            self.assertLess(summary["low"], 0.9)
            self.assertGreater(summary["high"], 0.9)
            self.assertEqual(summary["slower"], 26)
        self.assertEqual(document["counts"], {"faster": 0, "slower": 78, "same": 0,
                                              "unknown": 0})
        self.assertTrue(done.stdout.rstrip().endswith("78 cells: 0 faster, 78 slower, "
                                                      "0 same, 0 unknown"), done.stdout)

    def test_faster_on_the_cells_that_changed_only(self):
        with tempfile.TemporaryDirectory() as work:
            document, done = compare_json([
                write_reports(work, "a", 6, noise=0.005, seed=1),
                write_reports(work, "b", 6, scaled(1.25, 64, ("float", "double")), 0.005,
                              seed=30)], work)
        for cell in document["cells"]:
            changed = cell["type"] != "int32" and cell["compute_iters"] >= 64
            self.assertEqual(cell["verdict"], "faster" if changed else "same", cell)
            self.assertAlmostEqual(cell["ratio"], 1.25 if changed else 1.0, delta=0.02)
        self.assertEqual(document["summary"]["int32"]["same"], 26)
        self.assertIn("20 faster, 0 slower, 58 same", done.stdout)

    def test_a_shift_inside_heavy_noise_is_the_same(self):
        self.check(lambda w: write_bench(w, "a.json", noisy_runs(5, noise=0.3, seed=1)),
                   lambda w: write_bench(w, "b.json", noisy_runs(5, scaled(0.95), 0.3, seed=70)),
                   "same")

    def test_a_significant_change_within_the_threshold_is_the_same(self):
        # 1 % slower under tiny noise: clearly real, smaller than the threshold.
        baseline = lambda w: write_bench(w, "a.json", noisy_runs(6, noise=0.001, seed=1))
        contender = lambda w: write_bench(w, "b.json", noisy_runs(6, scaled(0.99), 0.001, 20))
        document, _ = self.check(baseline, contender, "same", args=["--threshold", "2"])
        self.assertTrue(all(c["adjusted_p_value"] <= 0.05 for c in document["cells"]))
        self.check(baseline, contender, "slower", args=["--threshold", "0.5"])

    def test_few_samples_find_a_change_of_few_cells_only_unadjusted(self):
        # 5 against 5: the smallest p-value is 2/252, which the adjustment over
        # 78 cells lets through only when 13 cells or more show a change.
        base = lambda w: write_bench(w, "a.json", noisy_runs(5, noise=0.005))
        three = lambda w: write_bench(w, "b.json", noisy_runs(
            5, scaled(0.8, 256, ("float",)), 0.005, seed=30))
        with tempfile.TemporaryDirectory() as work:
            document, done = compare_json([base(work), three(work)], work)
            self.assertEqual(verdicts(document), {"same"})
            self.assertEqual(len(document["warnings"]), 1, document["warnings"])
            # The three changed cells, and any other that the noise set apart.
            self.assertRegex(document["warnings"][0], (
                r"^\d+ cells apart, every sample of one side above every sample of the other, "
                r"but not found once adjusted over 78 cells: with 5 against 5 samples the "
                r"smallest p-value the Mann-Whitney test can give is 0.0079, so a difference "
                r"is found only where at least 13 cells show it; 7 samples on each side find "
                r"one in a single cell \(or compare in pairs with --run, or give --correction "
                r"none\)$"))
            self.assertGreaterEqual(int(document["warnings"][0].split()[0]), 3)
            for cell in document["cells"]:
                if cell["type"] == "float" and cell["compute_iters"] >= 256:
                    self.assertLess(cell["high"], 0.98)
                    self.assertEqual((cell["adjusted_low"], cell["adjusted_high"]), (0.0, None))
            rows = [line for line in done.stdout.splitlines() if line.startswith("float    256")]
            self.assertEqual(len(rows), 1, done.stdout)
            self.assertIn("[0.000, inf]", rows[0])
            self.assertTrue(rows[0].endswith(" same"), rows[0])
            document, _ = compare_json(["--correction", "none", base(work), three(work)], work)
            self.assertEqual(verdicts(document, ("float",), 256), {"slower"})
        # Seven samples a side find the three cells with the adjustment.
        self.check(lambda w: write_bench(w, "a.json", noisy_runs(7, noise=0.005)),
                   lambda w: write_bench(w, "b.json", noisy_runs(
                       7, scaled(0.8, 256, ("float",)), 0.005, seed=30)), "slower",
                   kinds=("float",), from_iters=256)

    def test_too_few_samples_give_no_verdict(self):
        cases = [  # runs per side, and what the warning counts
            (1, 1, "1 baseline sample against 1 contender sample"),
            (3, 3, "3 baseline samples against 3 contender samples"),
        ]
        for first, second, counted in cases:
            with self.subTest("%d against %d" % (first, second)):
                document, done = self.check(
                    lambda w: write_reports(w, "a", first, noise=0.001),
                    lambda w: write_reports(w, "b", second, scaled(0.5), 0.001, seed=9),
                    "unknown")
                self.assertEqual({c["reason"] for c in document["cells"]}, {"too few samples"})
                self.assertTrue(all(c["p_value"] is None for c in document["cells"]))
                for cell in document["cells"]:
                    self.assertAlmostEqual(cell["ratio"], 0.5, delta=0.01)
                warning = [line for line in done.stderr.splitlines() if "too few" in line]
                self.assertEqual(len(warning), 1, done.stderr)
                self.assertIn(counted, warning[0])
                self.assertIn("at least 4 samples on each side", warning[0])
                self.assertEqual(document["warnings"], [warning[0].split("warning: ", 1)[1]])
                self.assertIn("78 unknown", done.stdout)
        # Four against four can reach the level: the same halving is found.
        self.check(lambda w: write_reports(w, "a", 4, noise=0.001),
                   lambda w: write_reports(w, "b", 4, scaled(0.5), 0.001, seed=9), "slower")

    def test_cells_without_enough_samples_are_named(self):
        runs = noisy_runs(5, noise=0.005)
        document = bench_document(runs)
        for sample in range(3):
            document["cells"][3 * 16]["samples"]["rate_ops_per_s"][sample] = None  # float 64
        with tempfile.TemporaryDirectory() as work:
            old = write(work, "old.json", json.dumps(document))
            new = write_bench(work, "new.json", noisy_runs(5, scaled(0.8), 0.005, seed=40))
            result, done = compare_json([old, new], work)
            lost = [c for c in result["cells"] if c["verdict"] != "slower"]
            self.assertEqual([(c["type"], c["compute_iters"], c["verdict"], c["reason"])
                              for c in lost], [("float", 64, "unknown", "too few samples")])
            self.assertIn("in 1 cell: float 64", done.stderr)


class PairedTest(unittest.TestCase):
    """--run with fake commands that print reports."""

    def paired(self, work, command_a, command_b, pairs, extra=()):
        return compare_json(["--pairs", str(pairs)] + list(extra)
                            + ["--run", command_a, command_b], work)

    def test_fixed_reports(self):
        with tempfile.TemporaryDirectory() as work:
            fixed = write(work, "fixed.txt", report_text(model_rates()))
            slower = write(work, "slower.txt", report_text(model_rates(scaled(0.9))))
            document, done = self.paired(work, "cat " + fixed, "cat " + slower, 3)
            self.assertEqual(verdicts(document), {"slower"})
            for cell in document["cells"]:
                self.assertAlmostEqual(cell["ratio"], 0.9, delta=0.002)
                self.assertEqual(len(cell["baseline_rates_ops_per_s"]), 3)
            self.assertEqual(document["mode"], "paired")
            self.assertEqual(document["baseline"]["inputs"], ["cat " + fixed])
            self.assertEqual(document["contender"]["runs"], 3)
            progress = [line for line in done.stderr.splitlines() if ": pair " in line]
            self.assertEqual(len(progress), 3, done.stderr)
            for number, (line, order) in enumerate(zip(progress, ("AB", "BA", "AB")), 1):
                self.assertRegex(line, r"^korvanta-compare: pair %d/3: %s [0-9.]+ s, "
                                       r"%s [0-9.]+ s$" % (number, order[0], order[1]))
            # The same report on both sides: every pair's ratio is 1.
            document, _ = self.paired(work, "cat " + fixed, "cat " + fixed, 2)
            self.assertEqual(verdicts(document), {"same"})
            self.assertTrue(all(c["ratio"] == 1.0 and c["p_value"] == 1.0
                                for c in document["cells"]))

    def test_runs_alternate(self):
        # Each command logs its letter as it runs: the log is the order run,
        # which the JSON and the text must tell.
        cases = [  # options, pairs, the order expected (None: drawn)
            ([], 3, ["AB", "BA", "AB"]),
            (["--order", "alternate"], 4, ["AB", "BA", "AB", "BA"]),
            (["--order", "random", "--seed", "11"], 6, pairs.pair_orders(6, "random", 11)),
            (["--order", "random", "--seed", "12"], 5, pairs.pair_orders(5, "random", 12)),
            (["--order", "random"], 4, None),
        ]
        for options, count, expected in cases:
            with self.subTest(options=options, pairs=count), \
                    tempfile.TemporaryDirectory() as work:
                log = os.path.join(work, "order")
                report = write(work, "r.txt", report_text(model_rates()))
                command = "echo %s >> " + shlex.quote(log) + "; cat " + shlex.quote(report)
                document, done = self.paired(work, command % "A", command % "B", count, options)
                order = document["pair_order"]
                with open(log) as handle:
                    self.assertEqual(handle.read().split(), list("".join(order)))
                settings = document["settings"]
                random_order = "random" in options
                self.assertEqual(settings["order"], "random" if random_order else "alternate")
                if expected is not None:
                    self.assertEqual(order, expected)
                if random_order:
                    # A seed drawn is recorded, and gives the same order again.
                    self.assertEqual(pairs.pair_orders(count, "random", settings["seed"]), order)
                    scheme = "random, seed %d" % settings["seed"]
                else:
                    self.assertIsNone(settings["seed"])
                    scheme = "alternate"
                self.assertEqual(settings["pause_seconds"], 0.0)
                self.assertIn("\npairs:     %d in the order %s (%s); no pause between runs\n"
                              % (count, " ".join(order), scheme), done.stdout)
                self.assertIn("in the order %s (%s)" % (" ".join(order), scheme), done.stderr)

    def test_order_schemes(self):
        for count in range(1, 9):
            with self.subTest(pairs=count):
                alternate = pairs.pair_orders(count, "alternate")
                self.assertEqual(alternate, (["AB", "BA"] * count)[:count])
                drawn = [pairs.pair_orders(count, "random", seed) for seed in range(40)]
                for order in drawn:
                    # As many pairs of each order, one more of one when the count is odd.
                    self.assertEqual(len(order), count)
                    self.assertEqual(set(order) - {"AB", "BA"}, set())
                    self.assertLessEqual(abs(order.count("AB") - order.count("BA")), count % 2)
                # A seed gives its order; the seeds give several.
                self.assertEqual(drawn[7], pairs.pair_orders(count, "random", 7))
                if count >= 3:
                    self.assertGreater(len({tuple(order) for order in drawn}), 2)
                    self.assertIn(True, [order != alternate for order in drawn])
        plan = pairs.PairPlan(4, "random")
        self.assertEqual(plan.orders, pairs.pair_orders(4, "random", plan.seed))
        self.assertIsNone(pairs.PairPlan(4, "alternate", seed=3).seed)

    def test_a_position_effect_cancels_and_is_named(self):
        # The same command against itself on a host where every pair's second
        # run is 20 % slower, whichever command it is: the ratios B / A are 1
        # (but for the odd pair out), the verdicts "same", and one warning
        # names the cells.
        everywhere = ("float 0 to 512 (0.7", "; double 0 to 512 (0.7", "; int32 0 to 512 (0.7")
        cases = [  # options, pairs, from which iterations, named in the warning
            ([], 4, 0, "78 cells: ", everywhere,
             "with A first in 2 pairs and B first in 2 this cancels in the ratios B / A, "),
            (["--order", "random", "--seed", "5"], 6, 0, "78 cells: ", everywhere,
             "with A first in 3 pairs and B first in 3 this cancels"),
            ([], 5, 0, "78 cells: ", everywhere,
             "with A first in 3 pairs and B first in 2 this cancels in the ratios B / A but "
             "for 1/5 of it (an even number of pairs cancels it wholly)"),
            ([], 4, 256, "9 cells: float 256 to 512 (0.", ("; double 256 to 512 (0.",
                                                          "; int32 256 to 512 (0."), ""),
        ]
        for options, count, from_iters, named, types, cancels in cases:
            with self.subTest(options=options, pairs=count, from_iters=from_iters), \
                    tempfile.TemporaryDirectory() as work:
                same = fake_command("--noise", "0.01", "--seed", "3", "--from-iters",
                                    str(from_iters), "--second-scale", "0.8", "--counter",
                                    os.path.join(work, "runs"))
                document, done = self.paired(work, same, same, count, options)
                order = document["pair_order"]
                self.assertEqual(verdicts(document), {"same"})
                # What is left of the effect in the geometric mean of the ratios.
                left = 0.8 ** ((order.count("AB") - order.count("BA")) / count)
                for cell in document["cells"]:
                    hit = cell["compute_iters"] >= from_iters
                    self.assertAlmostEqual(cell["ratio"], left if hit else 1.0, delta=0.03)
                    position = cell["position"]
                    self.assertEqual(set(position), POSITION_KEYS)
                    self.assertEqual(position["verdict"], "slower" if hit else "same", cell)
                    if hit:
                        self.assertAlmostEqual(position["ratio"], 0.8, delta=0.02)
                        self.assertLess(position["adjusted_high"], 0.98)
                hits = sum(cell["compute_iters"] >= from_iters for cell in document["cells"])
                self.assertEqual(document["position"]["slower"], hits)
                self.assertEqual(len(document["warnings"]), 1, document["warnings"])
                warning = document["warnings"][0]
                self.assertTrue(warning.startswith(
                    "the run second in a pair read slower than the first in " + named), warning)
                for text in types + (cancels, "(second / first, geometric mean over %d pairs)"
                                     % count, "pause between runs (--pause SECONDS), run "
                                     "nothing else on the machine meanwhile, and pin the threads"):
                    self.assertIn(text, warning)
                self.assertIn("korvanta-compare: warning: " + warning + "\n", done.stderr)

    def test_a_real_difference_is_found_in_either_order(self):
        for options in ([], ["--order", "random", "--seed", "2"]):
            with self.subTest(options=options), tempfile.TemporaryDirectory() as work:
                a = fake_command("--noise", "0.01", "--seed", "100", "--counter",
                                 os.path.join(work, "a"))
                b = fake_command("--noise", "0.01", "--seed", "900", "--counter",
                                 os.path.join(work, "b"), "--scale", "0.9")
                document, done = self.paired(work, a, b, 4, options)
                self.assertEqual(verdicts(document), {"slower"})
                for cell in document["cells"]:
                    self.assertAlmostEqual(cell["ratio"], 0.9, delta=0.02)
                    self.assertLess(cell["adjusted_high"], 0.98)
                    # A difference between the commands is no position effect.
                    self.assertEqual(cell["position"]["verdict"], "same")
                self.assertEqual(document["warnings"], [])
                self.assertIn("78 cells: 0 faster, 78 slower, 0 same, 0 unknown", done.stdout)

    def test_pause_between_runs(self):
        with tempfile.TemporaryDirectory() as work:
            started = os.path.join(work, "started")
            command = fake_command("--started", started)
            document, done = self.paired(work, command, command, 2, ["--pause", "0.4"])
            with open(started) as handle:
                times = [float(line) for line in handle]
            # Each run starts at least the pause after the one before it began.
            self.assertEqual(len(times), 4)
            for before, after in zip(times, times[1:]):
                self.assertGreaterEqual(after - before, 0.4)
            self.assertEqual(document["settings"]["pause_seconds"], 0.4)
            self.assertIn("; a pause of 0.4 s between runs\n", done.stdout)
            self.assertIn("(alternate), 0.4 s between runs: A = ", done.stderr)

    def test_three_noisy_pairs_find_a_real_slowdown(self):
        # Like a slower SIMD target: the compute-bound cells lose, memory-bound ones not.
        with tempfile.TemporaryDirectory() as work:
            counter_a, counter_b = (os.path.join(work, name) for name in ("a", "b"))
            a = fake_command("--noise", "0.02", "--seed", "100", "--counter", counter_a)
            b = fake_command("--noise", "0.02", "--seed", "900", "--counter", counter_b,
                             "--scale", "0.5", "--from-iters", "64")
            document, _ = self.paired(work, a, b, 3)
            self.assertEqual(verdicts(document, from_iters=64), {"slower"})
            self.assertEqual(verdicts(document, from_iters=0) - {"slower"}, {"same"})
            for cell in document["cells"]:
                if cell["compute_iters"] >= 64:
                    self.assertLess(cell["low"], 0.5 * 1.05)
                    self.assertGreater(cell["high"], 0.5 * 0.95)

    def test_a_self_comparison_marks_nothing(self):
        with tempfile.TemporaryDirectory() as work:
            counter = os.path.join(work, "runs")
            same = fake_command("--noise", "0.03", "--seed", "7", "--counter", counter)
            document, done = self.paired(work, same, same, 4)
            self.assertEqual(verdicts(document), {"same"})
            self.assertIn("78 cells: 0 faster, 0 slower, 78 same, 0 unknown", done.stdout)

    def test_one_pair_is_too_few(self):
        with tempfile.TemporaryDirectory() as work:
            document, done = self.paired(work, fake_command(), fake_command("--scale", "0.5"),
                                         1)
            self.assertEqual(verdicts(document), {"unknown"})
            self.assertIn("too few samples for a verdict in any cell: 1 pair", done.stderr)

    def test_commands_that_fail_or_print_no_report(self):
        cases = [
            ("A fails", "exit 3", fake_command(),
             "command A (exit 3) failed in pair 1 (exit status 3)"),
            ("B fails and says why", fake_command(),
             "echo 'korvanta-cpu: unknown SIMD target' >&2; exit 2",
             "failed in pair 1 (exit status 2): korvanta-cpu: unknown SIMD target"),
            ("B killed", fake_command(), "kill -9 $$", "(killed by signal 9)"),
            ("B prints nothing", fake_command(), "true",
             "command B (true) printed no complete report in pair 1: the input is empty"),
            ("B cut off", fake_command(), fake_command("--partial"),
             "printed no complete report in pair 1: the report is partial (26 rows"),
            ("B prints other rows", fake_command(), fake_command("--rows", "12"),
             "printed other cells in pair 1 than command A in pair 1: 12 iteration counts "
             "(0 to 28) x float, double, int32 against 26 iteration counts (0 to 512)"),
            ("no such program", "/no/such/program", fake_command(), "(exit status 127)"),
        ]
        for name, a, b, reason in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                json_path = os.path.join(work, "out.json")
                done = run_tool(["--pairs", "2", "--json", json_path, "-o",
                                 os.path.join(work, "p.png"), "--run", a, b], work)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, "")
                last = done.stderr.splitlines()[-1]
                self.assertTrue(last.startswith("korvanta-compare: "), done.stderr)
                self.assertIn(reason, last)
                # The pair's progress line was ended before the message.
                self.assertRegex(done.stderr.splitlines()[-2],
                                 r"(pair 1/2: A.*|running A and B in 2 pairs.*)$")
                self.assertEqual(sorted(os.listdir(work)), [])


class ErrorsTest(unittest.TestCase):
    """Input or a command line that cannot be used: one line on standard
    error, status 2, no output written."""

    def check_refused(self, args, setup=None, status=2):
        with tempfile.TemporaryDirectory() as work:
            names = setup(work) if setup else {}
            before = sorted(os.listdir(work))
            done = run_tool(["--json", "out.json", "-o", "out.png"]
                            + [names.get(a, a) for a in args], work)
            self.assertEqual(done.returncode, status, done.stderr)
            self.assertEqual(done.stdout, "")
            self.assertTrue(done.stderr.startswith("korvanta-compare: "), done.stderr)
            self.assertEqual(done.stderr.count("\n"), 1, done.stderr)
            self.assertEqual(sorted(os.listdir(work)), before)
            return done.stderr

    @staticmethod
    def files(work):
        good = report_text(model_rates())
        document = bench_document([model_rates()])
        odd_cell = bench_document([model_rates()], samples=False)
        odd_cell["cells"][5]["rate_ops_per_s"] = "fast"
        uneven = bench_document(noisy_runs(2))
        uneven["cells"][7]["samples"]["rate_ops_per_s"].pop()
        twice = json.loads(json.dumps(document))
        twice["cells"][1] = dict(twice["cells"][0])
        contents = {
            "good.txt": good,
            "empty.txt": "",
            "garbage.txt": "hello\n1, 2, 3\n",
            "binary.bin": "\udcff",
            "partial.txt": report_text(model_rates(), complete=False),
            "short.txt": report_text(model_rates(), iters_list=SWEEP[:12]),
            "other-iters.txt": report_text(model_rates()).replace("          512,",
                                                                  "          640,"),
            "bad.json": "{\"format\": \"korvanta-bench 1\", ",
            "plot.json": json.dumps({"format": "korvanta-plot report 1"}),
            "no-cells.json": json.dumps({"format": "korvanta-bench 1"}),
            "odd-cell.json": json.dumps(odd_cell),
            "uneven.json": json.dumps(uneven),
            "twice.json": json.dumps(twice),
            "few-cells.json": json.dumps(dict(document, cells=document["cells"][:9])),
        }
        for name, text in contents.items():
            if name == "binary.bin":
                with open(os.path.join(work, name), "wb") as handle:
                    handle.write(b"\xff\xfe\x00korvanta")
            else:
                write(work, name, text)
        return {}

    def test_unusable_inputs(self):
        cases = [
            ("missing file", ["good.txt", "none.txt"], "cannot read none.txt: No such file"),
            ("a folder", ["good.txt", "."], "cannot read .: Is a directory"),
            ("missing file in a list", ["good.txt,none.txt", "good.txt"],
             "cannot read none.txt"),
            ("empty list entry", ["good.txt,,good.txt", "good.txt"], "an empty file name"),
            ("empty file", ["empty.txt", "good.txt"], "empty.txt: the input is empty"),
            ("garbage", ["good.txt", "garbage.txt"], "garbage.txt: no korvanta-cpu report"),
            ("not text", ["binary.bin", "good.txt"],
             "binary.bin: neither a korvanta-bench JSON document nor a korvanta-cpu report"),
            ("partial report", ["good.txt", "partial.txt"],
             "partial.txt: the report is partial (26 rows, run cut off)"),
            ("fewer rows", ["good.txt", "short.txt"],
             "short.txt holds 12 iteration counts (0 to 28) x float, double, int32, good.txt "
             "holds 26 iteration counts (0 to 512)"),
            ("fewer rows on the same side", ["good.txt,short.txt", "good.txt"],
             "short.txt holds 12 iteration counts"),
            ("other iteration counts", ["other-iters.txt", "good.txt"],
             "good.txt holds 26 iteration counts (0 to 512)"),
            ("broken JSON", ["good.txt", "bad.json"], "bad.json: not a korvanta-bench JSON"),
            ("another tool's JSON", ["plot.json", "good.txt"],
             "its format is 'korvanta-plot report 1'"),
            ("no cells", ["no-cells.json", "good.txt"], "no \"cells\" list"),
            ("a rate that is no number", ["odd-cell.json", "good.txt"],
             "cells[5].rate_ops_per_s is not a number"),
            ("uneven samples", ["uneven.json", "good.txt"],
             "cells[7] has 1 samples, the cells before it 2"),
            ("a cell twice", ["twice.json", "good.txt"], "cells[1] repeats the cell float 0"),
            ("some cells", ["few-cells.json", "good.txt"],
             "few-cells.json holds 3 iteration counts (0 to 2)"),
        ]
        for name, args, reason in cases:
            with self.subTest(name):
                message = self.check_refused(args, self.files)
                self.assertIn(reason, message)

    def test_command_lines_that_do_not_fit(self):
        cases = [
            ("one side", ["good.txt"], "give BASELINE and CONTENDER (1 given)"),
            ("three sides", ["good.txt", "good.txt", "good.txt"], "(3 given)"),
            ("--pairs without --run", ["--pairs", "3", "good.txt", "good.txt"],
             "--pairs goes with --run"),
            ("--run with sides", ["--run", "true", "true", "good.txt", "good.txt"],
             "give no BASELINE and CONTENDER"),
            ("--run with one command", ["--run", "true"], "expected 2 arguments"),
            ("empty command", ["--run", "true", " "], "an empty command"),
            ("no pairs", ["--pairs", "0", "--run", "true", "true"], "at least 1 pair"),
            ("--order without --run", ["--order", "random", "good.txt", "good.txt"],
             "--order goes with --run"),
            ("--pause without --run", ["--pause", "1", "good.txt", "good.txt"],
             "--pause goes with --run"),
            ("--seed without --run", ["--seed", "1", "good.txt", "good.txt"],
             "--seed goes with --run"),
            ("--seed without random", ["--seed", "3", "--run", "true", "true"],
             "--seed goes with --order random"),
            ("--seed with alternate", ["--seed", "3", "--order", "alternate", "--run", "true",
                                       "true"], "--seed goes with --order random"),
            ("unknown order", ["--order", "ABBA", "--run", "true", "true"], "invalid choice"),
            ("negative seed", ["--order", "random", "--seed", "-2", "--run", "true", "true"],
             "a seed of 0 or more"),
            ("negative pause", ["--pause", "-1", "--run", "true", "true"],
             "a pause of 0 seconds or more"),
            ("endless pause", ["--pause", "inf", "--run", "true", "true"],
             "a pause of 0 seconds or more"),
            ("pause no number", ["--pause", "soon", "--run", "true", "true"],
             "'soon' is not a number of seconds"),
            ("level 0", ["--level", "0", "good.txt", "good.txt"], "not between 0 and 1"),
            ("level 5", ["--level", "5", "good.txt", "good.txt"], "not between 0 and 1"),
            ("negative threshold", ["--threshold", "-1", "good.txt", "good.txt"],
             "not a percentage"),
            ("gate of 100 %", ["--fail-if-slower", "100", "good.txt", "good.txt"],
             "not a percentage"),
            ("unknown option", ["--repeat", "3", "good.txt", "good.txt"],
             "unrecognized arguments"),
            ("unknown correction", ["--correction", "holm", "good.txt", "good.txt"],
             "invalid choice"),
            ("picture format", ["-o", "out.jpg", "good.txt", "good.txt"], "must end in"),
            ("outputs alike", ["--json", "same.svg", "-o", "same.svg", "good.txt", "good.txt"],
             "name the same file"),
            ("output over an input", ["--json", "good.txt", "good.txt", "empty.txt"],
             "good.txt is also an input"),
            ("output over a listed input", ["--json", "./good.txt", "empty.txt,good.txt",
                                            "empty.txt"], "./good.txt is also an input"),
        ]
        for name, args, reason in cases:
            with self.subTest(name):
                message = self.check_refused(args, self.files)
                self.assertIn(reason, message)

    def test_outputs_that_cannot_be_written_are_refused_first(self):
        with tempfile.TemporaryDirectory() as work:
            self.files(work)
            os.mkdir(os.path.join(work, "folder.png"))
            cases = [
                (["--json", "no/such/out.json"], "no such folder"),
                (["-o", "folder.png"], "it is a folder"),
            ]
            for args, reason in cases:
                with self.subTest(args[1]):
                    # The commands would run for long; nothing runs at all.
                    done = run_tool(args + ["--run", "touch ran", "true"], work)
                    self.assertEqual(done.returncode, 3, done.stderr)
                    self.assertIn(reason, done.stderr)
                    self.assertEqual(done.stderr.count("\n"), 1)
                    self.assertFalse(os.path.exists(os.path.join(work, "ran")))


class WarningsTest(unittest.TestCase):
    """Sides measured unlike are named, on standard error and in the JSON."""

    def test_setups_that_differ(self):
        runs = noisy_runs(4, noise=0.01)
        cases = [
            ("array size", dict(array_bytes=64 << 20), dict(array_bytes=256 << 20),
             "the two sides differ in array size: baseline 64 MB, contender 256 MB; cells at "
             "few operations per byte may then compare a share of cache with memory"),
            ("threads", dict(threads=1), dict(threads=2),
             "the two sides differ in threads: baseline 1, contender 2"),
            ("SIMD target", dict(), dict(simd_target="SSE4"),
             "the two sides differ in SIMD target: baseline AVX-512, contender SSE4"),
            ("processor", dict(cpu_model="A"), dict(cpu_model="B"),
             "the two sides differ in processor: baseline A, contender B"),
            ("version", dict(), dict(version="v0.05-0-gabcdef0"),
             "the two sides differ in version: baseline v0.04-51-g031ea20, "
             "contender v0.05-0-gabcdef0"),
        ]
        for name, first, second, warning in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                a = write_bench(work, "a.json", runs, **first)
                b = write_bench(work, "b.json", runs, **second)
                document, done = compare_json([a, b], work)
                self.assertEqual(document["warnings"], [warning])
                self.assertIn("korvanta-compare: warning: " + warning + "\n", done.stderr)

    def test_reports_warn_on_what_they_carry(self):
        with tempfile.TemporaryDirectory() as work:
            a = write_reports(work, "a", 4, memory_mb=8)
            b = write_reports(work, "b", 4, memory_mb=16, threads=1)
            c = write_bench(work, "c.json", noisy_runs(4), simd_target="AVX2")
            document, done = compare_json([a, b], work)
            self.assertEqual(len(document["warnings"]), 2, document["warnings"])
            self.assertIn("baseline 8 MB, contender 16 MB", document["warnings"][0])
            # A report names no SIMD target: nothing to compare it with.
            document, _ = compare_json([a, c], work)
            self.assertEqual(document["warnings"], [])
            # Inputs of one side that differ.
            document, _ = compare_json([a.split(",")[0] + "," + b.split(",")[0], a], work)
            self.assertIn("the baseline's inputs differ in array size: a1.txt 8 MB, "
                          "b1.txt 16 MB", document["warnings"])

    def test_unstable_cells_of_a_document(self):
        document = bench_document(noisy_runs(4))
        for cell in document["cells"][:3]:
            cell["unstable"] = True
        with tempfile.TemporaryDirectory() as work:
            a = write(work, "a.json", json.dumps(document))
            result, _ = compare_json([a, a], work)
            self.assertEqual(result["warnings"], [
                "a.json (baseline) marks 3 cells unstable: its sweeps spread beyond "
                "korvanta-bench's threshold",
                "a.json (contender) marks 3 cells unstable: its sweeps spread beyond "
                "korvanta-bench's threshold"])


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
