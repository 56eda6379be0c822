#!/usr/bin/env python3
"""Tests of the built korvanta-bench program: the command line and output
that cannot be written. Only cases that end before anything is measured.

Usage: korvanta_bench_cli_test.py --binary PATH --openmp-runtime=gnu|llvm
                                  [--emulator=ARG ...] [unittest arguments]

A cross-built binary runs through the emulator given by the --emulator
arguments (the words of the emulator's command, in order). --openmp-runtime
names the OpenMP runtime the binary links: GCC's (libgomp) or LLVM's (libomp).
"""

import argparse
import os
import re
import resource
import subprocess
import sys
import tempfile
import unittest

BINARY = None
OPENMP_RUNTIME = None
EMULATOR = []

USAGE = (
    "Usage: korvanta-bench [options] [array size(1024^2)]\n"
    "\n"
    "Options:\n"
    "  --json FILE               Also write the results to FILE as JSON\n"
    "  --report FILE             Also write the sweep's report to FILE, as korvanta-cpu prints it\n"
    "                            (with --repeat, the last sweep's)\n"
    "  --repeat N                Run N complete sweeps, the limits measured around each (default 1)\n"
    "  --size N                  The array size, as the argument (default: 4 x the threads)\n"
    "  --size auto               Twice the size from which the working-set sweep finds memory\n"
    "  -h or --help              Show this message\n"
)


def run(args, threads=2, stdout=subprocess.PIPE, preexec_fn=None, simd=None, settings=None):
    """Runs the program to its end; returns (status, stdout, stderr).
    `settings` adds variables to its environment."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("OMP_", "GOMP_", "KORVANTA_"))}
    env["OMP_NUM_THREADS"] = str(threads)
    if simd is not None:
        env["KORVANTA_SIMD"] = simd
    env.update(settings or {})
    done = subprocess.run([*EMULATOR, BINARY, *args], env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, preexec_fn=preexec_fn, timeout=120)
    out = done.stdout.decode() if done.stdout is not None else None
    return done.returncode, out, done.stderr.decode()


class CommandLine(unittest.TestCase):
    def test_usage_text(self):
        cases = [["-h"], ["--help"], ["8", "16"], ["1", "--json", "a.json", "2"], ["0"],
                 ["abc"], ["4294967296"], ["--json"], ["--json", "a", "--json", "b"],
                 ["1", "--repeat"], ["--repeat", "2", "--repeat", "3"], ["--repeat", "0", "-h"],
                 ["--size"], ["--size", "auto", "1"], ["auto"]]
        for args in cases:
            with self.subTest(args=args):
                self.assertEqual(run(args), (1, USAGE, ""))

    def test_repeat_count_that_is_not_one_or_more_sweeps(self):
        for count in ["0", "-1", "2x", "", " 3", "1.5", "2147483648"]:
            with self.subTest(count=count):
                self.assertEqual(run(["--repeat", count, "1"]), (
                    1, "", 'korvanta-bench: --repeat takes a number of sweeps from 1 to 2147483647, not "%s"\n'
                    % count))

    def test_array_that_cannot_be_had(self):
        # korvanta-cpu's refusal, on standard error.
        status, out, err = run(["100000"])
        self.assertEqual((status, out), (2, ""))
        self.assertRegex(err, r'^korvanta-bench: Cannot allocate 800000MB of working memory '
                              r'\(size argument "100000" read as 100000 x 8MB; '
                              r'\d+MB (available|of physical memory)\)\n$')

    def test_size_option_refused_as_the_argument_is(self):
        status, out, err = run(["--size", "100000"])
        self.assertEqual((status, out), (2, ""))
        self.assertRegex(err, r'^korvanta-bench: Cannot allocate 800000MB of working memory '
                              r'\(size argument "100000" read as 100000 x 8MB; ')

    def test_auto_size_that_cannot_be_had(self):
        # Memory too small for even the sweep's first size: the sweep says so,
        # and the size it leaves is refused as any other size is.
        with tempfile.NamedTemporaryFile("w", suffix=".meminfo") as meminfo:
            meminfo.write("MemTotal: 1000 kB\nMemAvailable: 200 kB\n")
            meminfo.flush()
            status, out, err = run(["--size", "auto"], settings={"KORVANTA_MEMINFO": meminfo.name})
        self.assertEqual(status, 2, err)
        self.assertIn("the working array is chosen after the working-set sweep (--size auto)", out)
        self.assertNotIn("memory from", out)
        self.assertEqual(err, 'korvanta-bench: Cannot allocate 8MB of working memory (size argument "auto" read '
                              'as 1 x 8MB; 0MB available)\n')

    def test_default_size_beyond_32_bits(self):
        # LLVM's OpenMP runtime (14) cannot take this thread count: it aborts
        # inside omp_get_max_threads(), before main. Where it does, what is
        # left to check is that the run fails and prints nothing.
        llvm = OPENMP_RUNTIME == "llvm"

        def limit_address_space():  # else it may run out of heap only after a minute
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

        status, out, err = run([], threads=2**30, preexec_fn=limit_address_space if llvm else None)
        if llvm and status != 2:
            print("note: LLVM's OpenMP runtime ended the run at OMP_NUM_THREADS=2^30 before the "
                  "program's code (status %d): checked only that it failed and printed nothing"
                  % status, file=sys.stderr)
            self.assertNotEqual(status, 0)
            self.assertIn("OMP: Error", err)
            self.assertEqual(out, "")
            return
        self.assertEqual((status, out, err), (2, "", (
            "korvanta-bench: Cannot allocate 34359738368MB of working memory (default size "
            "4 x 1073741824 threads = 4294967296 x 8MB; above the largest size, 4294967295 x 8MB)\n")))

    def test_unknown_simd_target(self):
        status, out, err = run(["1"], simd="avx1024")
        self.assertEqual((status, out), (2, ""))
        self.assertRegex(err, r'^korvanta-bench: unknown SIMD target "avx1024" \(available: .+\)\n$')

    def test_probe_settings_that_make_no_sense(self):
        # Refused before anything is measured, with one line.
        cases = [
            ({"KORVANTA_BENCH_READ": "plain,sideways"},
             'KORVANTA_BENCH_READ names no read of the array as "sideways": give plain, '),
            ({"KORVANTA_BENCH_PROBE_SECONDS": "forever"},
             'KORVANTA_BENCH_PROBE_SECONDS must be a number of seconds from 0.001 to 10, not "forever".'),
            ({"KORVANTA_BENCH_SHUFFLE_MIX": "most"},
             'KORVANTA_BENCH_SHUFFLE_MIX names no mix of shuffles and additions as "most": give few, half or even'),
        ]
        for settings, start in cases:
            with self.subTest(settings=settings):
                status, out, err = run(["1"], settings=settings)
                self.assertEqual((status, out), (2, ""))
                self.assertTrue(err.startswith("korvanta-bench: " + start), err)
                self.assertEqual(err.count("\n"), 1, err)

    def test_output_file_that_cannot_be_written_stops_before_measuring(self):
        for option in ("--json", "--report"):
            with self.subTest(option=option), tempfile.TemporaryDirectory() as directory:
                path = os.path.join(directory, "missing", "out")
                self.assertEqual(run([option, path, "1"]),
                                 (3, "", "korvanta-bench: cannot write %s: No such file or directory\n" % path))
                self.assertEqual(os.listdir(directory), [])


class UnwritableOutput(unittest.TestCase):
    """Standard output that takes nothing: one line, exit status 3, and no
    measurement (the run would take minutes)."""

    def test_full_device(self):
        with open("/dev/full", "wb") as full:
            for args in (["1"], ["-h"]):
                with self.subTest(args=args):
                    status, _, err = run(args, stdout=full)
                    self.assertEqual((status, err), (
                        3, "korvanta-bench: cannot write standard output: No space left on device\n"))

    def test_closed_standard_output(self):
        status, _, err = run(["1"], stdout=None, preexec_fn=lambda: os.close(1))
        self.assertEqual((status, err), (3, "korvanta-bench: cannot write standard output: Bad file descriptor\n"))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--openmp-runtime", required=True, choices=("gnu", "llvm"))
    parser.add_argument("--emulator", action="append", default=[])
    options, rest = parser.parse_known_args()
    BINARY = options.binary
    OPENMP_RUNTIME = options.openmp_runtime
    EMULATOR = options.emulator
    unittest.main(argv=[sys.argv[0]] + rest)
