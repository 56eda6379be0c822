#!/usr/bin/env python3
"""Tests of the built korvanta-cpu program, driven from outside.

Usage: korvanta_cli_test.py --binary PATH [--sanitized] [--emulator=ARG ...]
                           [TestClass ...]

A cross-built binary runs through the emulator given by the --emulator
arguments, one per word (qemu-user, whose -0 sets the program's argv[0]).

Every run captures standard output and standard error separately and starts
from an environment whose OpenMP settings are cleared, so that the thread
count is the one a case asks for. Exits 77 when every selected test was
skipped, so that ctest reports the group as skipped rather than passed.
"""

import argparse
import os
import resource
import subprocess
import sys
import unittest

BINARY = None
SANITIZED = False
EMULATOR = []
# Seconds a run may take. qemu-user computes floating point in software: the
# complete run on the smallest array takes about 20 minutes on two cores.
RUN_TIMEOUT = 600
EMULATED_RUN_TIMEOUT = 7200

# The version text as git describes the commit: tag, commits since, g and hash.
BANNER = r"korvanta-cpu \(v0\.04-\d+-g[0-9a-f]{7,40}\)"
USAGE = [
    "Usage: korvanta-cpu [options] [array size(1024^2)]",
    "",
    "Options:",
    "  -h or --help              Show this message",
]
HINT = 'Use "-h" argument to see available options'

HEADER = [
    "-" * 58 + " CSV data " + "-" * 58,
    "Experiment ID, Single Precision ops,,,,              Double precision ops,,,,"
    "              Integer operations,,, ",
    "Compute iters, Flops/byte, ex.time,  GFLOPS, GB/sec, Flops/byte, ex.time,"
    "  GFLOPS, GB/sec, Iops/byte, ex.time,   GIOPS, GB/sec",
]
CLOSING_RULE = "-" * 126
SWEEP = [0, 1, 2, 3, 4, 6, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 104,
         120, 128, 160, 192, 256, 320, 512]
# (separator before the field, width, decimals) of the 13 fields of a row;
# decimals None is the plain unsigned iteration count.
ROW_FIELDS = [("         ", 4, None)] + [
    (separator, width, decimals)
    for group_separator in (",   ", ",   ", ",  ")
    for separator, width, decimals in (
        (group_separator, 8, 3), (",", 8, 2), (",", 8, 2), (",", 7, 2))
]
HEADER_COMMAS = [13, 25, 34, 43, 51, 63, 72, 81, 89, 100, 109, 118]


def environment(threads):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("OMP_", "GOMP_"))}
    env["OMP_NUM_THREADS"] = str(threads)
    return env


def limit_address_space(limit_bytes):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))
    return apply


def command(args, argv0="korvanta-cpu"):
    """(argument vector, executable) that start the program as argv0."""
    if EMULATOR:
        return [*EMULATOR, "-0", argv0, BINARY, *args], None
    return [argv0, *args], BINARY


def run(args, threads=2, argv0="korvanta-cpu", preexec_fn=None):
    """Runs the program to its end; returns (exit status, stdout, stderr)."""
    argv, executable = command(args, argv0)
    done = subprocess.run(argv, executable=executable, env=environment(threads),
                          stdin=subprocess.DEVNULL, capture_output=True,
                          preexec_fn=preexec_fn,
                          timeout=EMULATED_RUN_TIMEOUT if EMULATOR else RUN_TIMEOUT)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def run_preamble(args, threads, preexec_fn=None):
    """Starts a measuring run, reads its first four lines and stops it there:
    the measurement itself is not wanted. Returns (lines, stderr)."""
    argv, executable = command(args)
    process = subprocess.Popen(argv, executable=executable, env=environment(threads),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, preexec_fn=preexec_fn)
    lines = []
    try:
        while len(lines) < 4:
            line = process.stdout.readline()
            if not line:
                break
            lines.append(line.decode())
    finally:
        process.kill()
        process.wait()
        stderr = process.stderr.read().decode()
        process.stdout.close()
        process.stderr.close()
    return lines, stderr


class UsageText(unittest.TestCase):
    """Help options, extra arguments and sizes that come to 0 all end in the
    usage text and exit status 1, with nothing else printed."""

    CASES = [
        ["-h"], ["--help"],
        ["8", "16"], ["8", "-h"], ["--help", "8"], ["1", "2", "3"],
        # Sizes that read as 0: typed, without leading digits, not a help
        # option, or a number whose low 32 bits are all zero.
        ["0"], ["abc"], ["-H"], ["help"], ["-help"], [""], ["4294967296"],
    ]

    def test_usage_text(self):
        for args in self.CASES:
            with self.subTest(args=args):
                status, out, err = run(args)
                lines = out.split("\n")
                self.assertRegex(lines[0], "^" + BANNER + "$")
                self.assertEqual(lines[1:], USAGE + [""])  # "" after the last newline
                self.assertEqual(status, 1)
                self.assertEqual(err, "")

    def test_program_name_is_fixed_text(self):
        status, out, err = run(["-h"], argv0="/some/other-name")
        self.assertEqual((status, err), (1, ""))
        self.assertRegex(out, "^korvanta-cpu \\(")
        self.assertIn("Usage: korvanta-cpu [options]", out)
        self.assertNotIn("other-name", out)


class CannotAllocate(unittest.TestCase):
    """Sizes beyond the machine's memory: one message after the hint line,
    exit status 2, no report."""

    CASES = [
        ("100000", 800000),
        (" 100000", 800000),
        # strtoul negates in unsigned arithmetic: low 32 bits all ones.
        ("-1", 4294967295 * 8),
    ]

    def test_cannot_allocate(self):
        for arg, megabytes in self.CASES:
            with self.subTest(arg=arg):
                status, out, err = run([arg])
                lines = out.split("\n")
                self.assertRegex(lines[0], "^" + BANNER + "$")
                self.assertEqual(lines[1:], [
                    HINT, "Cannot allocate %dMB of working memory" % megabytes, ""])
                self.assertEqual(status, 2)
                self.assertEqual(err, "")


class AddressSpaceLimit(unittest.TestCase):
    """An allocation that the operating system refuses, although the size fits
    the machine's memory."""

    LIMIT = 1 << 30

    def setUp(self):
        if SANITIZED:
            self.skipTest("AddressSanitizer reserves terabytes of address space, "
                          "so the sanitized program cannot start under an "
                          "address-space limit")

    def test_refused_allocation(self):
        status, out, err = run(["256"], preexec_fn=limit_address_space(self.LIMIT))
        lines = out.split("\n")
        self.assertRegex(lines[0], "^" + BANNER + "$")
        self.assertEqual(lines[1:], [HINT, "Cannot allocate 2048MB of working memory", ""])
        self.assertEqual(status, 2)
        self.assertEqual(err, "")

    def test_small_array_fits_under_the_same_limit(self):
        # The limit leaves room for the program itself: the refusal above is
        # the working array's.
        lines, err = run_preamble(["1"], 2, preexec_fn=limit_address_space(self.LIMIT))
        self.assertEqual(lines[1:], [HINT + "\n", "Working memory size: 8MB\n",
                                     "Total threads: 2\n"])
        self.assertEqual(err, "")


class Preamble(unittest.TestCase):
    """The four lines before the report, for sizes given in several ways and
    for the default size; the runs are stopped after the preamble."""

    CASES = [
        # (argument list, threads, working memory line, thread line)
        ([], 1, "Working memory size: 32MB", "Total threads: 1"),
        ([], 2, "Working memory size: 64MB", "Total threads: 2"),
        (["1x"], 2, "Working memory size: 8MB", "Total threads: 2"),
        ([" +2"], 1, "Working memory size: 16MB", "Total threads: 1"),
        (["4294967297"], 2, "Working memory size: 8MB", "Total threads: 2"),
    ]

    def test_preamble(self):
        for args, threads, memory_line, thread_line in self.CASES:
            with self.subTest(args=args, threads=threads):
                lines, err = run_preamble(args, threads)
                self.assertEqual(len(lines), 4, lines)
                self.assertRegex(lines[0], "^" + BANNER + "\n\\Z")
                self.assertEqual(lines[1:], [HINT + "\n", memory_line + "\n", thread_line + "\n"])
                self.assertEqual(err, "")


def parse_row(test, row):
    """Checks one result row against the field layout and returns its 13
    values as text."""
    parts = row.split(",")
    test.assertEqual(len(parts), 13, row)
    values = []
    for part, (separator, width, decimals) in zip(parts, ROW_FIELDS):
        blanks = separator.lstrip(",")
        value = part.strip(" ")
        # Right-aligned to the width; a wider value is printed in full.
        test.assertEqual(part, blanks + value.rjust(width), row)
        if decimals is None:
            test.assertRegex(value, r"^\d+$", row)
        else:
            test.assertRegex(value, r"^(\d+\.\d{%d}|inf)$" % decimals, row)
        values.append(value)
    return values


class FullRun(unittest.TestCase):
    """One complete run on the smallest array with two threads; the tests
    share its output."""

    DATA_BYTES = 1024 * 1024 * 8

    @classmethod
    def setUpClass(cls):
        cls.status, cls.out, cls.err = run(["1"], threads=2)
        cls.lines = cls.out.split("\n")

    def test_exit_status_and_streams(self):
        self.assertEqual(self.status, 0)
        self.assertEqual(self.err, "")
        self.assertTrue(self.out.endswith(CLOSING_RULE + "\n"), self.out[-300:])

    def test_preamble_and_frame(self):
        lines = self.lines
        self.assertEqual(len(lines), 4 + 30 + 1, self.out)
        self.assertRegex(lines[0], "^" + BANNER + "$")
        self.assertEqual(lines[1:4], [HINT, "Working memory size: 8MB", "Total threads: 2"])
        self.assertEqual(lines[4:7], HEADER)
        self.assertEqual(lines[33:], [CLOSING_RULE, ""])
        self.assertEqual([len(line) for line in HEADER], [126, 113, 126])
        self.assertEqual([i for i, c in enumerate(HEADER[2]) if c == ","], HEADER_COMMAS)

    def rows(self):
        rows = self.lines[7:33]
        self.assertEqual(len(rows), 26)
        return rows

    def test_rows_follow_the_sweep_list_and_the_column_layout(self):
        rows = self.rows()
        counts = [int(parse_row(self, row)[0]) for row in rows]
        self.assertEqual(counts, SWEEP)
        for row in rows:
            values = parse_row(self, row)
            if all(len(value) <= width for value, (_, width, _) in zip(values, ROW_FIELDS)):
                self.assertEqual(len(row), 126, row)
                self.assertEqual([i for i, c in enumerate(row) if c == ","],
                                 HEADER_COMMAS, row)

    def test_ops_per_byte(self):
        for row in self.rows():
            values = parse_row(self, row)
            n = int(values[0])
            with self.subTest(compute_iters=n):
                self.assertEqual(values[1], "%.3f" % ((2 * n + 1) / 4))
                self.assertEqual(values[5], "%.3f" % ((2 * n + 1) / 8))
                self.assertEqual(values[9], values[1])

    def test_rates_and_bandwidths_follow_from_the_times(self):
        # The times are printed to 0.01 ms, so each derived figure must lie in
        # the range that the unrounded time allows, widened by its own rounding.
        def consistent(amount, time_text, figure_text):
            time, figure = float(time_text), float(figure_text)
            slowest, fastest = time + 0.005, time - 0.005
            low = amount / slowest / 1e6
            high = amount / fastest / 1e6 if fastest > 0 else float("inf")
            return low - 0.005 <= figure <= high + 0.005

        for row in self.rows():
            values = parse_row(self, row)
            n = int(values[0])
            single_ops = self.DATA_BYTES // 4 * (2 * n + 1) - 1
            double_ops = self.DATA_BYTES // 8 * (2 * n + 1) - 1
            # (time field, rate field, bandwidth field, op count) per group;
            # the integer group is credited the single-precision op count.
            for time, rate, bandwidth, ops in ((2, 3, 4, single_ops),
                                              (6, 7, 8, double_ops),
                                              (10, 11, 12, single_ops)):
                with self.subTest(compute_iters=n, time_field=time + 1):
                    self.assertTrue(consistent(ops, values[time], values[rate]), row)
                    self.assertTrue(consistent(self.DATA_BYTES, values[time],
                                               values[bandwidth]), row)


def main():
    global BINARY, SANITIZED, EMULATOR
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--emulator", action="append", default=[])
    parser.add_argument("tests", nargs="*")
    options = parser.parse_args()
    BINARY = os.path.abspath(options.binary)
    SANITIZED = options.sanitized
    EMULATOR = options.emulator

    module = sys.modules[__name__]
    loader = unittest.TestLoader()
    if options.tests:
        suite = loader.loadTestsFromNames(options.tests, module)
    else:
        suite = loader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun and len(result.skipped) == result.testsRun:
        for _, reason in result.skipped[:1]:
            print("all tests skipped: " + reason)
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
