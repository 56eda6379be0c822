"""Tests of tools/korvanta-compare: refusals and warnings.

Run with the interpreter that has SciPy and matplotlib (/usr/bin/python3 on
Debian)."""

import json
import os
import tempfile
import unittest

from compare_fixtures import (
    bench_document, compare_json, noisy_runs, run_tool, write, write_bench, write_reports)
from fake_report import SWEEP, model_rates, report_text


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


if __name__ == "__main__":
    unittest.main()
