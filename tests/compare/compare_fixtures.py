"""Shared by the tests of tools/korvanta-compare: the tool's path, reports
and bench documents of the model roofline (fake_report.py), and runs of the
tool."""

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
