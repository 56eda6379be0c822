#!/usr/bin/env python3
"""The JSON document of korvanta-cluster, as written from a made-up run.

Usage: test_cluster_json.py --writer PATH --tools DIR [unittest arguments]

PATH is write_sample_cluster_document, which writes the document of a
made-up run (three ranks on two nodes, the last twice as slow) with
korvanta-cluster's own code. DIR holds korvanta-plot's package, whose reader
of --limits documents must take the document as it is.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile
import unittest

WRITER = None
SWEEP = [0, 1, 2, 3, 4, 6, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 104,
         120, 128, 160, 192, 256, 320, 512]
TYPES = ["float", "double", "int32"]
BENCH_KEYS = ["format", "version", "machine", "array_bytes", "array_served_by_cache", "size_choice",
              "working_set_sweep", "teams", "probe_timing", "kernel_work",
              "memory_roof_bytes_per_s", "best_walk", "cells", "summary", "sweep", "repeats", "sweeps", "warnings"]


def reject_constant(name):
    raise ValueError("not JSON: %s" % name)


class ClusterDocumentTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        path = os.path.join(cls.directory.name, "cluster.json")
        done = subprocess.run([WRITER, path], capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, done.stderr
        with open(path, encoding="utf-8") as f:
            cls.text = f.read()
        cls.doc = json.loads(cls.text, parse_constant=reject_constant)

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def test_whole_is_a_bench_document_with_the_ranks_added(self):
        self.assertEqual(list(self.doc), BENCH_KEYS + ["slow_rank_threshold", "slow_ranks", "ranks"])
        self.assertEqual(self.doc["format"], "korvanta-bench 1")
        self.assertEqual(self.doc["slow_rank_threshold"], 0.9)
        self.assertTrue(self.text.endswith("}\n"))

    def test_each_rank_is_a_bench_document_of_its_own(self):
        ranks = self.doc["ranks"]
        self.assertEqual([r["rank"] for r in ranks], [0, 1, 2])
        self.assertEqual([r["host"] for r in ranks], ["node-a", "node-a", 'node-b "odd"'])
        for rank in ranks:
            self.assertEqual(list(rank), ["rank", "host", "threads", "allowed_cpus"] + BENCH_KEYS)
            self.assertEqual(rank["threads"], 2)
            self.assertEqual(len(rank["cells"]), 78)

    def test_whole_machine_counts_every_rank_and_every_node_once(self):
        machine = self.doc["machine"]
        self.assertEqual(machine["threads"], 6)
        self.assertEqual(machine["logical_cpus"], 16)  # two nodes of 8
        self.assertEqual(self.doc["array_bytes"], sum(r["array_bytes"] for r in self.doc["ranks"]))

    def test_whole_limits_are_the_sums_of_the_ranks(self):
        for team in range(2):
            whole = self.doc["teams"][team]
            ranks = [r["teams"][team] for r in self.doc["ranks"]]
            self.assertEqual(whole["threads"], sum(r["threads"] for r in ranks))
            for type_name in TYPES:
                for key, spread in whole["compute"][type_name].items():
                    for figure in ("best", "median", "worst"):
                        values = [r["compute"][type_name][key][figure] for r in ranks]
                        if None in values:
                            self.assertIsNone(spread[figure])
                        else:
                            self.assertAlmostEqual(spread[figure], sum(values), delta=1e-6 * sum(values))
            levels = [read["level"] for read in whole["read_bytes_per_s"]]
            self.assertEqual(levels, ["L1", "L2", "memory"])
            memory = whole["read_bytes_per_s"][-1]
            self.assertEqual(memory["working_set_bytes"], self.doc["array_bytes"])

    def test_whole_cells_run_at_the_slowest_ranks_pace(self):
        # Lockstep: the whole's time of a cell is the slowest rank's, so its
        # rate is the ranks' operations over that time: here three times the
        # slow rank's own rate, and below the sum of the ranks' own rates.
        ranks = self.doc["ranks"]
        for index, cell in enumerate(self.doc["cells"]):
            self.assertEqual(cell["type"], TYPES[index % 3])
            self.assertEqual(cell["compute_iters"], SWEEP[index // 3])
            own = [r["cells"][index]["rate_ops_per_s"] for r in ranks]
            self.assertAlmostEqual(cell["rate_ops_per_s"] / own[2], 3.0, delta=0.02, msg=cell)
            self.assertLess(cell["rate_ops_per_s"], sum(own))

    def test_slow_rank_named_in_every_cell(self):
        self.assertEqual(len(self.doc["slow_ranks"]), 1)
        slow = self.doc["slow_ranks"][0]
        self.assertEqual((slow["rank"], slow["host"]), (2, 'node-b "odd"'))
        self.assertEqual([(c["type"], c["compute_iters"]) for c in slow["cells"]],
                         [(t, n) for n in SWEEP for t in TYPES])

    def test_korvanta_plot_reads_the_whole_and_each_rank(self):
        from korvanta_plot import limits
        whole = limits.limits_from_document(self.doc, "cluster.json")
        self.assertEqual(whole.threads, 6)
        per_rank = [limits.limits_from_document(r, "rank") for r in self.doc["ranks"]]
        for ceiling in whole.ceilings:
            rank_sum = sum(r.ceiling(ceiling.json_type, ceiling.fused).rate for r in per_rank)
            self.assertAlmostEqual(ceiling.rate, rank_sum, delta=1e-9 * rank_sum)
        self.assertEqual([level.level for level in whole.read_levels], ["L1", "L2", "memory"])


def main():
    global WRITER
    parser = argparse.ArgumentParser()
    parser.add_argument("--writer", required=True)
    parser.add_argument("--tools", required=True)
    options, rest = parser.parse_known_args()
    WRITER = options.writer
    sys.path.insert(0, options.tools)
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
