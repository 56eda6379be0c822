"""Tests of korvanta-plot's reading of the limits file, korvanta-bench's --json
document: what is read, what is refused, and what is left out as disturbed."""

import json
import os
import tempfile
import unittest

from plot_fixtures import (FIXTURE, REAL_RUN, TWO_THREADS, TWO_THREADS_RUN, fixture_limits,
                           limits_document, run_tool, svg_texts, whole_team, write_file)
# After plot_fixtures, which puts the tool's folder on the path.
from korvanta_plot import limits, picture, report, report_json


class LimitsTest(unittest.TestCase):
    """The limits file: what is read from it, and what is refused."""

    def test_ceilings_levels_and_caches_of_the_fixture(self):
        read = fixture_limits()
        self.assertEqual(read.threads, 2)
        # Non-fused: the best of add 402, multiply 201, mix 398 (float), of
        # add 201, multiply 100.5, mix 199 (double), of add 405, multiply 102,
        # mix 202 (int32); fused: fma_flops_per_s, float and double only.
        self.assertEqual({(c.json_type, c.fused): round(c.rate, 6) for c in read.ceilings},
                         {("float", False): 402, ("float", True): 399,
                          ("double", False): 201, ("double", True): 200,
                          ("int32", False): 405})
        self.assertEqual([(level.level, round(level.rate, 6)) for level in read.read_levels],
                         [("L1", 762), ("L2", 391), ("L3", 195), ("memory", 98)])
        self.assertAlmostEqual(read.memory_roof, 102)
        self.assertEqual(read.last_level_cache(), (3, 32 << 20))
        self.assertEqual(read.description(),
                         "korvanta-bench v0.04-58-g5e21c0d on AMD EPYC, AVX-512, 2 threads")

    def test_non_fused_ceiling_is_the_best_of_add_multiply_and_mix(self):
        cases = [((4.0e11, 2.0e11, 3.9e11), 400.0),
                 ((3.0e11, 2.0e11, 3.5e11), 350.0),
                 ((1.0e11, 3.0e11, 2.0e11), 300.0),
                 ((None, 2.0e11, None), 200.0),
                 ((None, None, None), None)]
        for rates, expected in cases:
            with self.subTest(rates=rates):
                def change(document):
                    double = whole_team(document)["compute"]["double"]
                    for key, rate in zip(limits.NON_FUSED_KEYS, rates):
                        double[key] = {"best": rate, "median": rate, "worst": rate}
                ceiling = fixture_limits(change).ceiling("double")
                self.assertEqual(None if ceiling is None else round(ceiling.rate, 6), expected)

    def test_the_whole_team_is_drawn_in_any_order(self):
        swapped = fixture_limits(lambda d: d["teams"].reverse())
        self.assertEqual(swapped.threads, 2)
        self.assertEqual(round(swapped.ceiling("float").rate), 402)
        self.assertEqual(round(swapped.read_levels[0].rate), 762)

    def test_nulls_leave_their_lines_out(self):
        def change(document):
            whole_team(document)["compute"]["float"]["fma_flops_per_s"] = {
                "best": None, "median": None, "worst": None}
            whole_team(document)["read_bytes_per_s"][1]["rate"]["best"] = None
            document["memory_roof_bytes_per_s"] = None
            document["machine"]["caches"] = []
            # Byte counts printed as floating-point numbers are still counts.
            document["array_bytes"] = 6.7108864e7
        read = fixture_limits(change)
        self.assertIsNone(read.ceiling("float", fused=True))
        self.assertIsNotNone(read.ceiling("double", fused=True))
        self.assertEqual([level.level for level in read.read_levels], ["L1", "L3", "memory"])
        self.assertIsNone(read.memory_roof)
        self.assertIsNone(read.last_level_cache())
        self.assertEqual(read.array_bytes, 64 << 20)
        drawn = picture.draw([report.parse_report(TWO_THREADS_RUN)], read, [])
        texts = [t.get_text() for t in drawn.axes.texts]
        drawn.plt.close(drawn.figure)
        self.assertIn("double 201, FMA 200 GFLOPS", texts)
        self.assertFalse([t for t in texts if "FMA 399" in t or t.startswith("L2 ")], texts)

    def test_files_that_are_not_the_document_are_refused(self):
        def changed(change):
            document = limits_document()
            change(document)
            return json.dumps(document)

        def remove(path):
            def change(document):
                parent = document
                for key in path[:-1]:
                    parent = parent[key]
                del parent[path[-1]]
            return change

        def setter(path, value):
            def change(document):
                parent = document
                for key in path[:-1]:
                    parent = parent[key]
                parent[path[-1]] = value
            return change

        own_json = report_json.report_json(report.parse_report(REAL_RUN))
        spread = ["teams", 0, "compute", "double", "mix_ops_per_s", "best"]
        cases = [
            ("not JSON", "hello\n", "not JSON"),
            ("empty", "", "empty"),
            ("a list", "[]", "not a JSON object"),
            ("NaN", changed(setter(["memory_roof_bytes_per_s"], float("nan"))),
             "NaN is no JSON number"),
            ("another format", changed(setter(["format"], "korvanta-bench 2")),
             "format is \"korvanta-bench 2\""),
            ("korvanta-plot's own JSON", own_json, "format is \"korvanta-plot report 1\""),
            ("no teams", changed(remove(["teams"])), "teams is missing"),
            ("empty teams", changed(setter(["teams"], [])), "teams is empty"),
            ("float without its fused rate",
             changed(remove(["teams", 0, "compute", "float", "fma_flops_per_s"])),
             "teams[0].compute.float.fma_flops_per_s is missing"),
            ("a rate as text", changed(setter(spread, "1.99e11")),
             "teams[0].compute.double.mix_ops_per_s.best is not a number or null"),
            ("a negative rate", changed(setter(spread, -1.0)), "is not a positive rate"),
            ("true as a byte count", changed(setter(["array_bytes"], True)),
             "array_bytes is not a whole number or null"),
            ("a read level without its rate",
             changed(remove(["teams", 0, "read_bytes_per_s", 1, "rate"])),
             "teams[0].read_bytes_per_s[1].rate is missing"),
            ("a cache without its level",
             changed(remove(["machine", "caches", 2, "level"])),
             "machine.caches[2].level is missing"),
        ]
        for name, text, reason in cases:
            with self.subTest(name):
                with tempfile.TemporaryDirectory() as work:
                    with open(os.path.join(work, "bench.json"), "w") as handle:
                        handle.write(text)
                    result = run_tool(["--limits", "bench.json", FIXTURE], "", work)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    message = result.stderr.decode()
                    self.assertEqual(message.count("\n"), 1, message)
                    self.assertTrue(message.startswith(
                        "korvanta-plot: bench.json: not a korvanta-bench --json document: "),
                        message)
                    self.assertIn(reason, message)
                    self.assertEqual(os.listdir(work), ["bench.json"])

    def test_a_missing_limits_file(self):
        with tempfile.TemporaryDirectory() as work:
            result = run_tool(["--limits", "none.json", FIXTURE], "", work)
            self.assertEqual(result.returncode, 2)
            self.assertEqual(result.stderr.decode(),
                             "korvanta-plot: cannot read none.json: No such file or directory\n")
            self.assertEqual(os.listdir(work), [])


def disturb(spread, best, worst):
    spread.update(best=best, median=(best + worst) / 2, worst=worst, disturbed=True)


class DisturbedTest(unittest.TestCase):
    """A limit korvanta-bench marks as disturbed is named, never drawn."""

    def test_what_is_left_out(self):
        def memory_read(d):
            disturb(whole_team(d)["read_bytes_per_s"][3]["rate"], 87.5e9, 19.2e9)

        def float_fma(d):
            disturb(whole_team(d)["compute"]["float"]["fma_flops_per_s"], 399e9, 120e9)

        def double_add(d):
            disturb(whole_team(d)["compute"]["double"]["add_ops_per_s"], 201e9, 60e9)

        def all_integer(d):
            for key in limits.NON_FUSED_KEYS:
                spread = whole_team(d)["compute"]["int32"][key]
                disturb(spread, spread["best"], spread["best"] / 5)

        def half_team(d):
            disturb(d["teams"][1]["read_bytes_per_s"][3]["rate"], 69e9, 1e9)
        cases = [
            ("memory read", memory_read, ["memory read disturbed (best 87.5, worst 19.2 GB/s): "
                                          "not drawn"]),
            ("float FMA", float_fma, ["single FMA disturbed (best 399, worst 120 GFLOPS): "
                                      "not drawn"]),
            ("double additions", double_add,
             ["double additions disturbed (best 201, worst 60.0 GFLOPS): left out of the "
              "double ceiling"]),
            ("every integer figure", all_integer,
             ["integer additions disturbed (best 405, worst 81.0 GIOPS): not drawn",
              "integer multiplications disturbed (best 102, worst 20.4 GIOPS): not drawn",
              "integer mix of multiplies and adds disturbed (best 202, worst 40.4 GIOPS): "
              "not drawn"]),
            ("the half team's, which is not drawn", half_team, []),
        ]
        for name, change, sentences in cases:
            with self.subTest(name):
                read = fixture_limits(change)
                self.assertEqual([d.sentence() for d in read.disturbed], sentences)
        self.assertNotIn("memory", [level.level for level in fixture_limits(memory_read)
                                    .read_levels])
        self.assertIsNone(fixture_limits(float_fma).ceiling("float", fused=True))
        # The double ceiling is the best of the others: the mix at 199.
        self.assertEqual(round(fixture_limits(double_add).ceiling("double").rate, 6), 199.0)
        self.assertIsNone(fixture_limits(all_integer).ceiling("int32"))
        # The roof is the best bandwidth anything reached: still drawn.
        self.assertEqual(round(fixture_limits(memory_read).memory_roof, 6), 102.0)

    def test_named_in_the_picture_not_drawn(self):
        # The case of a busy host: the whole team read memory at 1.05 GB/s.
        document = limits_document()
        disturb(whole_team(document)["read_bytes_per_s"][3]["rate"], 1.05e9, 0.7e9)
        with tempfile.TemporaryDirectory() as work:
            write_file(work, "bench.json", json.dumps(document))
            result = run_tool(["--limits", "bench.json", TWO_THREADS, "-o", "d.svg"], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(work, "d.svg"), "rb") as handle:
                texts = svg_texts(handle.read())
        sentence = "memory read disturbed (best 1.05, worst 0.7 GB/s): not drawn"
        self.assertIn("korvanta-plot: warning: " + sentence, result.stderr.decode())
        self.assertIn("Note: " + sentence, texts)
        self.assertFalse([t for t in texts if t.startswith("memory 1.05")])
        # The picture is not stretched down to it.
        drawn = picture.draw([report.parse_report(TWO_THREADS_RUN)],
                             limits.limits_from_document(document, "bench.json"), [])
        low = drawn.axes.get_ylim()[0]
        drawn.plt.close(drawn.figure)
        self.assertGreater(low, 0.2)

    def test_a_mark_that_is_no_flag_is_refused(self):
        document = limits_document()
        whole_team(document)["read_bytes_per_s"][0]["rate"]["disturbed"] = "yes"
        with self.assertRaises(limits.LimitsError) as caught:
            limits.limits_from_document(document, "bench.json")
        self.assertEqual(str(caught.exception),
                         "teams[0].read_bytes_per_s[0].rate.disturbed is not true or false")


if __name__ == "__main__":
    unittest.main()
