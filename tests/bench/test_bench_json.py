#!/usr/bin/env python3
"""The JSON document of korvanta-bench, as written from a made-up run.

Usage: test_bench_json.py --writer PATH [--emulator=ARG ...] [unittest arguments]

PATH is write_sample_document, which writes the document of a made-up run
(two teams, 78 cells, one failed measurement) with korvanta-bench's own code,
of one sweep or of two.
A cross-built writer runs through the emulator given by the --emulator
arguments (the words of the emulator's command, in order).
"""

import argparse
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

WRITER = None
EMULATOR = []

SWEEP = [0, 1, 2, 3, 4, 6, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 104,
         120, 128, 160, 192, 256, 320, 512]
TYPES = ["float", "double", "int32"]
SPREAD_KEYS = {"best", "median", "worst", "disturbed"}
CELL_KEYS = {"type", "compute_iters", "ops_per_byte", "rate_ops_per_s", "bandwidth_bytes_per_s",
             "roofline_efficiency", "attainable_seconds", "attainable_efficiency", "bound",
             "samples", "rate_spread", "executions_seconds", "unstable", "kernel_plan"}
PLAN_KEYS = {"chains", "vector_lanes", "elements_side_by_side", "lanes_in_flight", "rounds_per_step",
             "rounds_loop_kept", "fused_additions", "fused_formations", "first_additions_merged",
             "tiles_in_registers", "tiles_ahead", "row_prefetch_bytes", "next_group_prefetch",
             "kernels_to_choose_from"}


def reject_constant(name):
    raise ValueError("not JSON: %s" % name)


def write_sample(directory, repeats=1):
    path = os.path.join(directory, "bench.json")
    done = subprocess.run([*EMULATOR, WRITER, path, str(repeats)], capture_output=True, text=True, timeout=60)
    return done, path


def read_sample(repeats):
    """The document of `repeats` sweeps, its text and the files left beside it."""
    with tempfile.TemporaryDirectory() as directory:
        done, path = write_sample(directory, repeats)
        assert done.returncode == 0, done.stderr
        with open(path, encoding="utf-8") as f:
            text = f.read()
        files = sorted(os.listdir(directory))
    # Plain JSON: NaN and Infinity are refused.
    return json.loads(text, parse_constant=reject_constant), text, files


def quantile(values, p):
    """Linear interpolation between the nearest ranks, at position p * (n - 1)."""
    ordered = sorted(values)
    position = p * (len(ordered) - 1)
    below = math.floor(position)
    above = min(below + 1, len(ordered) - 1)
    return ordered[below] + (position - below) * (ordered[above] - ordered[below])


class DocumentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.doc, cls.text, cls.files = read_sample(1)

    def assert_spread(self, spread, where):
        self.assertEqual(set(spread), SPREAD_KEYS, where)
        self.assertIsInstance(spread["disturbed"], bool, where)
        values = [spread[k] for k in ("best", "median", "worst")]
        if None in values:
            self.assertEqual(values, [None] * 3, where)
        else:
            self.assertGreaterEqual(values[0], values[1], where)
            self.assertGreaterEqual(values[1], values[2], where)

    def test_only_the_file_is_left(self):
        self.assertEqual(self.files, ["bench.json"])
        self.assertTrue(self.text.endswith("}\n"))

    def test_top_level(self):
        self.assertEqual(set(self.doc), {
            "format", "version", "machine", "array_bytes", "array_served_by_cache", "size_choice",
            "working_set_sweep", "teams",
            "memory_roof_bytes_per_s", "cells", "summary", "sweep", "repeats", "sweeps", "warnings",
            "probe_timing", "kernel_work", "best_walk"})
        self.assertEqual(self.doc["format"], "korvanta-bench 1")
        self.assertEqual(self.doc["version"], "v0.04-0-g0000000")
        self.assertEqual(self.doc["array_bytes"], 64 * 2**20)
        self.assertIsInstance(self.doc["memory_roof_bytes_per_s"], float)

    def test_working_set_sweep(self):
        sweep = self.doc["working_set_sweep"]
        self.assertEqual(set(sweep), {
            "threads", "seconds", "repetitions", "cap_bytes", "stopped_at_cap", "settled",
            "sysfs_last_level_bytes", "noise", "sizes_bytes", "read_bytes_per_s", "plateaus",
            "memory_from_bytes", "memory_by_threads_bytes", "memory_by_threads"})
        self.assertEqual((sweep["threads"], sweep["seconds"]), (2, 1.5))
        self.assertIs(sweep["settled"], True)
        self.assertIs(sweep["stopped_at_cap"], False)
        sizes = sweep["sizes_bytes"]
        self.assertEqual(sizes, sorted(set(sizes)))
        self.assertTrue(all(isinstance(size, int) for size in sizes))
        self.assertEqual(len(sweep["read_bytes_per_s"]), len(sizes))
        for rate in sweep["read_bytes_per_s"]:
            self.assertEqual(set(rate), {"best", "median", "worst"})
            self.assertGreaterEqual(rate["best"], rate["median"])
            self.assertGreaterEqual(rate["median"], rate["worst"])
        # The staircase's levels, memory last and from where the sweep says.
        plateaus = sweep["plateaus"]
        self.assertEqual([p["name"] for p in plateaus], ["L1", "L2", "beyond L2", "memory"])
        for plateau in plateaus:
            self.assertEqual(set(plateau), {"name", "from_bytes", "to_bytes", "read_bytes_per_s", "memory"})
            self.assertIn(plateau["from_bytes"], sizes)
            self.assertIn(plateau["to_bytes"], sizes)
        self.assertEqual([p["memory"] for p in plateaus], [False, False, False, True])
        self.assertEqual(plateaus[-1]["from_bytes"], sweep["memory_from_bytes"])
        self.assertGreaterEqual(sweep["memory_from_bytes"], 24 * 2**20)
        self.assertAlmostEqual(plateaus[-1]["read_bytes_per_s"], 60e9)
        self.assertEqual(sweep["memory_by_threads_bytes"], sizes[-1])
        self.assertEqual([t["threads"] for t in sweep["memory_by_threads"]], [1, 2])
        # The 64 MiB array lies past memory's start.
        self.assertIs(self.doc["array_served_by_cache"], False)
        self.assertIsNone(self.doc["size_choice"])

    def test_machine(self):
        machine = self.doc["machine"]
        self.assertEqual(set(machine), {
            "cpu_model", "logical_cpus", "memory_nodes", "caches", "simd_target",
            "kernel_tuning", "threads", "omp_places", "omp_proc_bind", "compiler"})
        self.assertEqual(machine["kernel_tuning"], {"most_fused_additions": 7, "keep_rounds_loop": 0})
        # Quotes, backslashes and control characters survive.
        self.assertEqual(machine["cpu_model"], 'Test CPU "quoted" \\ and\ttabbed')
        self.assertIsNone(machine["omp_places"])
        self.assertEqual(machine["omp_proc_bind"], "close")
        self.assertEqual(machine["simd_target"], "AVX-512")
        self.assertEqual([c["level"] for c in machine["caches"]], [1, 2])
        for cache in machine["caches"]:
            self.assertEqual(set(cache), {"level", "kind", "bytes", "shared_by_cpus", "source"})
        self.assertEqual(machine["caches"][0]["bytes"], 49152)
        self.assertEqual(machine["caches"][1]["source"], "CPUID leaf 0x80000006")

    def test_teams(self):
        teams = self.doc["teams"]
        self.assertEqual([t["threads"] for t in teams], [2, 1])
        for team in teams:
            self.assertEqual(set(team), {"threads", "compute", "compute_cpu_time", "read_bytes_per_s"})
            for compute in ("compute", "compute_cpu_time"):
                self.assertEqual(set(team[compute]), set(TYPES))
                for type_name, figures in team[compute].items():
                    expected = {"add_ops_per_s", "multiply_ops_per_s", "mix_ops_per_s"}
                    if type_name != "int32":
                        # int32 has no transposes: no shuffle figures.
                        expected |= {"fma_flops_per_s", "shuffle_ops_per_s", "add_shuffle_mix_ops_per_s"}
                    self.assertEqual(set(figures), expected, (compute, type_name))
                    for name, spread in figures.items():
                        self.assert_spread(spread, (team["threads"], compute, type_name, name))
            reads = team["read_bytes_per_s"]
            self.assertEqual([r["level"] for r in reads], ["L1", "L2", "memory"])
            sizes = [r["working_set_bytes"] for r in reads]
            self.assertEqual(sizes, sorted(sizes))
            self.assertEqual(sizes[-1], self.doc["array_bytes"])
            for read in reads[:-1]:
                self.assertEqual(set(read), {"level", "working_set_bytes", "rate"})
                self.assert_spread(read["rate"], read["level"])
            # Memory: every way of reading the array, and the best one's
            # spread as the rate.
            memory = reads[-1]
            self.assertEqual(set(memory), {"level", "working_set_bytes", "rate", "read_variant", "variants"})
            self.assertEqual([v["read"] for v in memory["variants"]], ["plain", "tiles+nta:1024"])
            for variant in memory["variants"]:
                self.assertEqual(set(variant), {"read", "rate"})
                self.assert_spread(variant["rate"], variant["read"])
            self.assertEqual(memory["read_variant"], "tiles+nta:1024")
            best = max(memory["variants"], key=lambda v: v["rate"]["best"])
            # The memory figure is the best way's readings; only it is held
            # against what the cells reached, so only it may be marked disturbed.
            figures = ("best", "median", "worst")
            self.assertEqual([memory["rate"][k] for k in figures], [best["rate"][k] for k in figures])
        # The half team's failed L2 measurement is null, not a number.
        self.assertIsNone(teams[1]["read_bytes_per_s"][1]["rate"]["best"])
        self.assertEqual(teams[0]["compute"]["float"]["shuffle_ops_per_s"]["best"], 200e9)
        self.assertEqual(teams[0]["compute"]["double"]["add_shuffle_mix_ops_per_s"]["best"], 180e9)
        self.assertEqual(teams[0]["compute_cpu_time"]["float"]["add_ops_per_s"]["best"], 420e9)

    def test_probe_timing_and_kernel_work(self):
        self.assertEqual(self.doc["probe_timing"], {
            "clock": "wall", "run_seconds": 0.04, "runs_per_round": [19, 9], "rounds": 2,
            "add_shuffle_mix_shuffles_per_addition": [0.2, 0.5, 1]})
        self.assertEqual(self.doc["kernel_work"], {
            "transpose_shuffles_per_element": {"float": 4, "double": 3, "int32": 0},
            "merge_first_additions": True})

    def test_best_walk(self):
        walk = self.doc["best_walk"]
        self.assertEqual(set(walk), {"bandwidth_bytes_per_s", "type", "compute_iters"})
        cells = self.doc["cells"]
        self.assertEqual(walk["bandwidth_bytes_per_s"], max(c["bandwidth_bytes_per_s"] for c in cells))
        self.assertEqual((walk["type"], walk["compute_iters"]), ("float", 0))

    def test_cells(self):
        cells = self.doc["cells"]
        self.assertEqual(len(cells), 78)
        self.assertEqual([(c["compute_iters"], c["type"]) for c in cells],
                         [(n, t) for n in SWEEP for t in TYPES])
        for cell in cells:
            self.assertEqual(set(cell), CELL_KEYS)
            self.assertIn(cell["bound"], {"memory", "additions", "multiplications", "operations",
                                          "shuffles", "additions_with_shuffles"})
            for key in {"ops_per_byte", "rate_ops_per_s", "bandwidth_bytes_per_s", "roofline_efficiency",
                        "attainable_seconds", "attainable_efficiency"}:
                self.assertTrue(math.isfinite(cell[key]) and cell[key] > 0, (cell, key))
            # Each cell carries its own plan (the made-up plans tell type and
            # count apart).
            plan = cell["kernel_plan"]
            self.assertEqual(set(plan), PLAN_KEYS)
            self.assertEqual(plan["vector_lanes"], 8 if cell["type"] == "double" else 16, cell)
            self.assertEqual(plan["elements_side_by_side"], cell["compute_iters"] % 7 + 1, cell)
            self.assertEqual(plan["first_additions_merged"], cell["compute_iters"] == 0 and cell["type"] != "int32")
            self.assertEqual(plan["chains"], "short" if cell["compute_iters"] <= 16 else "long")
            divisor = 8 if cell["type"] == "double" else 4
            self.assertAlmostEqual(cell["ops_per_byte"], (2 * cell["compute_iters"] + 1) / divisor, places=6)
        # The made-up floats at 12 iterations are held to their additions
        # with the transposes' shuffles.
        self.assertEqual([c["bound"] for c in cells if c["compute_iters"] == 12][0], "additions_with_shuffles")
        # The roof is the best bandwidth of the run.
        self.assertGreaterEqual(self.doc["memory_roof_bytes_per_s"],
                                max(c["bandwidth_bytes_per_s"] for c in cells))

    def test_summary_sweep_and_warnings(self):
        summary = self.doc["summary"]
        self.assertEqual(set(summary), {
            "lowest_roofline_efficiency", "median_roofline_efficiency",
            "lowest_attainable_efficiency", "median_attainable_efficiency"})
        cells = self.doc["cells"]
        for name, mark in summary.items():
            self.assertEqual(set(mark), {"value", "type", "compute_iters"})
            kind = "roofline_efficiency" if "roofline" in name else "attainable_efficiency"
            matching = [c for c in cells if c["type"] == mark["type"]
                        and c["compute_iters"] == mark["compute_iters"]]
            self.assertEqual(len(matching), 1, name)
            self.assertEqual(matching[0][kind], mark["value"], name)
        self.assertEqual(summary["lowest_attainable_efficiency"]["value"],
                         min(c["attainable_efficiency"] for c in cells))
        self.assertEqual(set(self.doc["sweep"]), {
            "wall_seconds", "attainable_ideal_seconds", "harness_attainable_ideal_seconds"})
        self.assertEqual(self.doc["sweep"]["wall_seconds"], 26.2)
        warnings = self.doc["warnings"]
        self.assertTrue(warnings and all(isinstance(w, str) for w in warnings))

    def test_one_sweep(self):
        self.assertEqual(self.doc["repeats"], 1)
        self.assertEqual(self.doc["sweeps"], [{"wall_seconds": 26.2}])
        for cell in self.doc["cells"]:
            # The one sample is the cell's own figure, and it has no spread.
            self.assertEqual(cell["samples"]["rate_ops_per_s"], [cell["rate_ops_per_s"]])
            self.assertEqual(cell["samples"]["bandwidth_bytes_per_s"], [cell["bandwidth_bytes_per_s"]])
            spread = cell["rate_spread"]
            self.assertEqual([spread[k] for k in ("best", "median", "worst")], [cell["rate_ops_per_s"]] * 3)
            self.assertEqual(spread["relative_iqr"], 0)
            self.assertEqual(len(cell["executions_seconds"]), 1)
        unstable = [(c["type"], c["compute_iters"]) for c in self.doc["cells"] if c["unstable"]]
        self.assertEqual(unstable, [("double", 8)])  # its executions spread


class RepeatedDocumentTest(unittest.TestCase):
    """Two sweeps: the second 2 % slower, its float cell at 4 iterations 30 %;
    the whole team's double multiplications 20 % lower after it."""

    @classmethod
    def setUpClass(cls):
        cls.doc, cls.text, cls.files = read_sample(2)

    def test_sweeps(self):
        self.assertEqual(self.files, ["bench.json"])
        self.assertEqual(self.doc["format"], "korvanta-bench 1")
        self.assertEqual(self.doc["repeats"], 2)
        self.assertEqual(self.doc["sweeps"], [{"wall_seconds": 26.2}, {"wall_seconds": 27.2}])
        self.assertAlmostEqual(self.doc["sweep"]["wall_seconds"], 26.7)

    def test_size_choice(self):
        self.assertEqual(self.doc["size_choice"], {
            "auto": True, "array_bytes": 64 * 2**20, "reason": "twice the 32 MiB from which ..."})

    def test_samples_and_their_spread(self):
        cells = self.doc["cells"]
        self.assertEqual(len(cells), 78)
        for cell in cells:
            where = (cell["type"], cell["compute_iters"])
            self.assertEqual(set(cell), CELL_KEYS, where)
            samples = cell["samples"]
            self.assertEqual(set(samples), {"seconds", "rate_ops_per_s", "bandwidth_bytes_per_s"}, where)
            for values in samples.values():
                self.assertEqual(len(values), 2, where)
            rates = samples["rate_ops_per_s"]
            # The second sweep is the slower one, in every figure.
            self.assertLess(rates[1], rates[0], where)
            self.assertGreater(samples["seconds"][1], samples["seconds"][0], where)
            # Time and rate of one sweep describe the same pass (the report
            # prints each with two decimals).
            operations = cell["ops_per_byte"] * self.doc["array_bytes"]
            for seconds, rate in zip(samples["seconds"], rates):
                self.assertAlmostEqual(operations / seconds / rate, 1, delta=0.01, msg=where)
            # The cell's figures are the medians of its samples.
            self.assertAlmostEqual(cell["rate_ops_per_s"], sum(rates) / 2, delta=1e3, msg=where)
            self.assertAlmostEqual(cell["bandwidth_bytes_per_s"], sum(samples["bandwidth_bytes_per_s"]) / 2,
                                   delta=1e3, msg=where)
            spread = cell["rate_spread"]
            self.assertEqual(set(spread), {"best", "median", "worst", "relative_iqr"}, where)
            self.assertEqual((spread["best"], spread["worst"]), (max(rates), min(rates)), where)
            self.assertAlmostEqual(spread["median"], cell["rate_ops_per_s"], delta=1e3, msg=where)
            expected_iqr = (quantile(rates, 0.75) - quantile(rates, 0.25)) / quantile(rates, 0.5)
            self.assertAlmostEqual(spread["relative_iqr"], expected_iqr, places=12, msg=where)

    def test_executions(self):
        threads = self.doc["machine"]["threads"]
        for cell in self.doc["cells"]:
            where = (cell["type"], cell["compute_iters"])
            executions = cell["executions_seconds"]
            self.assertEqual(len(executions), 2, where)
            for sweep, times in enumerate(executions):
                # 19 on the whole team, 9 on half of it.
                self.assertEqual(len(times), 19 + (9 if threads > 1 else 0), where)
                # The report's time is the best execution.
                self.assertAlmostEqual(min(times), cell["samples"]["seconds"][sweep], places=12, msg=where)

    def test_unstable_cells(self):
        unstable = [(c["type"], c["compute_iters"]) for c in self.doc["cells"] if c["unstable"]]
        # Over the sweeps, and over the executions within each.
        self.assertEqual(unstable, [("float", 4), ("double", 8)])
        for cell in self.doc["cells"]:
            self.assertIsInstance(cell["unstable"], bool)

    def test_disturbed_limits(self):
        disturbed = []
        for team in self.doc["teams"]:
            for type_name, figures in team["compute"].items():
                for name, spread in figures.items():
                    if spread["disturbed"]:
                        disturbed.append((team["threads"], type_name, name))
            for read in team["read_bytes_per_s"]:
                if read["rate"]["disturbed"]:
                    disturbed.append((team["threads"], read["level"]))
        # The whole team's memory read is below the cells' bandwidth; a limit
        # that changed across a sweep is named, not marked.
        self.assertEqual(disturbed, [(2, "memory")])

    def test_findings_in_warnings(self):
        findings = [w for w in self.doc["warnings"] if w.startswith(("On ", "2 of 78"))]
        self.assertEqual(len(findings), 3, self.doc["warnings"])
        self.assertTrue(findings[0].startswith(
            "On 2 threads, the compute limits look disturbed: the double multiplications changed by 20 % "
            "across sweep 2 (100.00 Gop/s before, 80.00 after)."), findings[0])
        self.assertTrue(findings[1].startswith("On 2 threads, the memory read looks disturbed: its best, 60.00 GB/s"),
                        findings[1])
        self.assertIn("float at 4 iterations; double at 8 iterations.", findings[2])
        for finding in findings:
            self.assertIn("--repeat", finding)
            self.assertNotIn("korvanta-bench:", finding)


class FailureTest(unittest.TestCase):
    def test_unwritable_file_is_one_line_and_nothing_is_left(self):
        with tempfile.TemporaryDirectory() as directory:
            missing = os.path.join(directory, "missing")
            done, path = write_sample(missing)
            self.assertNotEqual(done.returncode, 0)
            self.assertEqual(done.stderr, "cannot write %s: No such file or directory\n" % path)
            self.assertEqual(os.listdir(directory), [])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--writer", required=True)
    parser.add_argument("--emulator", action="append", default=[])
    options, rest = parser.parse_known_args()
    WRITER = options.writer
    EMULATOR = options.emulator
    unittest.main(argv=[sys.argv[0]] + rest)
