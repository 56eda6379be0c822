#!/usr/bin/env python3
"""The JSON document of korvanta-bench, as written from a made-up run.

Usage: test_bench_json.py --writer PATH [--emulator=ARG ...] [unittest arguments]

PATH is write_sample_document, which writes the document of a made-up run
(two teams, 78 cells, one failed measurement) with korvanta-bench's own code.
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
SPREAD_KEYS = {"best", "median", "worst"}


def reject_constant(name):
    raise ValueError("not JSON: %s" % name)


def write_sample(directory):
    path = os.path.join(directory, "bench.json")
    done = subprocess.run([*EMULATOR, WRITER, path], capture_output=True, text=True, timeout=60)
    return done, path


class DocumentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        done, path = write_sample(cls.directory.name)
        assert done.returncode == 0, done.stderr
        with open(path, encoding="utf-8") as f:
            cls.text = f.read()
        # Plain JSON: NaN and Infinity are refused.
        cls.doc = json.loads(cls.text, parse_constant=reject_constant)
        cls.files = sorted(os.listdir(cls.directory.name))

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def assert_spread(self, spread, where):
        self.assertEqual(set(spread), SPREAD_KEYS, where)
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
            "format", "version", "machine", "array_bytes", "teams",
            "memory_roof_bytes_per_s", "cells", "summary", "sweep", "warnings",
            "probe_timing", "kernel_work", "best_walk"})
        self.assertEqual(self.doc["format"], "korvanta-bench 1")
        self.assertEqual(self.doc["version"], "v0.04-0-g0000000")
        self.assertEqual(self.doc["array_bytes"], 64 * 2**20)
        self.assertIsInstance(self.doc["memory_roof_bytes_per_s"], float)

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
            self.assertEqual(memory["rate"], best["rate"])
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
        keys = {"type", "compute_iters", "ops_per_byte", "rate_ops_per_s",
                "bandwidth_bytes_per_s", "roofline_efficiency", "attainable_seconds",
                "attainable_efficiency", "bound"}
        for cell in cells:
            self.assertEqual(set(cell), keys)
            self.assertIn(cell["bound"], {"memory", "additions", "multiplications", "operations",
                                          "shuffles", "additions_with_shuffles"})
            for key in keys - {"type", "compute_iters", "bound"}:
                self.assertTrue(math.isfinite(cell[key]) and cell[key] > 0, (cell, key))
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
