#!/usr/bin/env python3
"""Tests of the built korvanta-cpu program, driven from outside.

Usage: korvanta_cli_test.py --binary PATH --openmp-runtime=gnu|llvm
                           [--sanitized] [--emulator=ARG ...] [TestClass ...]

--openmp-runtime names the OpenMP runtime the binary links: GCC's (libgomp)
or LLVM's (libomp). A few cases depend on it, where the runtime itself fails.

A cross-built binary runs through the emulator given by the --emulator
arguments, one per word (qemu-user, whose -0 sets the program's argv[0]).

Every run captures standard output and standard error separately and starts
from an environment whose OpenMP and korvanta settings are cleared, so that
the thread count, the SIMD target and the memory limit are the ones a case
asks for. Exits 77 when every selected test was skipped, so that ctest reports
the group as skipped rather than passed.
"""

import argparse
import errno
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import unittest

BINARY = None
OPENMP_RUNTIME = None
SANITIZED = False
EMULATOR = []
# Seconds a run may take. qemu-user computes floating point in software: the
# complete run on the smallest array takes about half an hour on two cores.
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


def environment(threads, extra=None):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("OMP_", "GOMP_", "KORVANTA_"))}
    env["OMP_NUM_THREADS"] = str(threads)
    env.update(extra or {})
    return env


def limit_address_space(limit_bytes):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit_bytes, limit_bytes))
    return apply


def binary_architecture():
    """The machine the binary was built for, from its ELF header."""
    with open(BINARY, "rb") as binary:
        header = binary.read(20)
    machine = int.from_bytes(header[18:20], "little")
    return {62: "x86-64", 183: "aarch64"}.get(machine, "machine %d" % machine)


def command(args, argv0="korvanta-cpu"):
    """(argument vector, executable) that start the program as argv0."""
    if EMULATOR:
        return [*EMULATOR, "-0", argv0, BINARY, *args], None
    return [argv0, *args], BINARY


def run(args, threads=2, argv0="korvanta-cpu", preexec_fn=None, extra_env=None):
    """Runs the program to its end; returns (exit status, stdout, stderr)."""
    argv, executable = command(args, argv0)
    done = subprocess.run(argv, executable=executable, env=environment(threads, extra_env),
                          stdin=subprocess.DEVNULL, capture_output=True,
                          preexec_fn=preexec_fn,
                          timeout=EMULATED_RUN_TIMEOUT if EMULATOR else RUN_TIMEOUT)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def run_preamble(args, threads, preexec_fn=None, extra_env=None, line_count=4):
    """Starts a measuring run, reads its first line_count lines (the preamble
    by default) and stops it there: the rest of the measurement is not
    wanted. Returns (lines, stderr)."""
    argv, executable = command(args)
    process = subprocess.Popen(argv, executable=executable, env=environment(threads, extra_env),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, preexec_fn=preexec_fn)
    lines = []
    try:
        while len(lines) < line_count:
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


def meminfo_fixture(test, text):
    """A meminfo file holding `text`, removed after the test; returns the
    environment that makes the program read it."""
    handle, path = tempfile.mkstemp(prefix="korvanta-meminfo-")
    with os.fdopen(handle, "w") as file:
        file.write(text)
    test.addCleanup(os.remove, path)
    return {"KORVANTA_MEMINFO": path}


def physical_megabytes():
    return os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") // 2**20


# MemAvailable of 64MB: 8 units fit, 9 do not, on any machine with more.
SMALL_MEMINFO = "MemTotal:       24683496 kB\nMemFree:            12345 kB\n" \
                "MemAvailable:      65536 kB\nCached:            390000 kB\n"
# A kernel before MemAvailable existed.
OLD_MEMINFO = "MemTotal:       24683496 kB\nMemFree:            12345 kB\n" \
              "Cached:            390000 kB\n"


def assert_refused(case, status, out, err, refusal):
    """An array refused: the banner and the hint on standard output, nothing
    more; on standard error one line that gives the size, where it came from
    and the limit it passes (so that a pipe into korvanta-plot shows it);
    exit status 2, no report."""
    lines = out.split("\n")
    case.assertRegex(lines[0], "^" + BANNER + "$")
    case.assertEqual(lines[1:], [HINT, ""], out)
    case.assertTrue(err.startswith("korvanta-cpu: ") and err.endswith("\n"), err)
    case.assertEqual(err.count("\n"), 1, err)
    line = err[len("korvanta-cpu: "):-1]
    if isinstance(refusal, re.Pattern):
        case.assertRegex(line, refusal)
    else:
        case.assertEqual(line, refusal)
    case.assertEqual(status, 2)


class CannotAllocate(unittest.TestCase):
    """Arrays that cannot be had: refused on standard error, exit status 2."""

    def assert_refused(self, status, out, err, refusal):
        assert_refused(self, status, out, err, refusal)

    def test_beyond_this_machines_memory(self):
        cases = [
            ("100000", 800000, "100000"),
            (" 100000", 800000, "100000"),
            # strtoul negates in unsigned arithmetic: low 32 bits all ones.
            ("-1", 4294967295 * 8, "4294967295"),
        ]
        for arg, megabytes, units in cases:
            with self.subTest(arg=arg):
                status, out, err = run([arg])
                self.assert_refused(status, out, err, re.compile(
                    r'^Cannot allocate %dMB of working memory \(size argument "%s" read as'
                    r' %s x 8MB; \d+MB (available|of physical memory)\)$'
                    % (megabytes, re.escape(arg), units)))

    def test_beyond_the_available_memory(self):
        """Refused below the physical memory: MemAvailable is the limit. The
        meminfo file is a fixture, so the figures are exact."""
        cases = [
            (["9"], 2, "Cannot allocate 72MB of working memory"
                       ' (size argument "9" read as 9 x 8MB; 64MB available)'),
            # A negative size wraps; the line shows to what.
            (["-5"], 2, "Cannot allocate 34359738328MB of working memory"
                        ' (size argument "-5" read as 4294967291 x 8MB; 64MB available)'),
            # Control characters cannot break the line.
            (["-5\n"], 2, "Cannot allocate 34359738328MB of working memory"
                          ' (size argument "-5?" read as 4294967291 x 8MB; 64MB available)'),
            ([], 3, "Cannot allocate 96MB of working memory"
                    " (default size 4 x 3 threads = 12 x 8MB; 64MB available)"),
        ]
        for args, threads, refusal in cases:
            with self.subTest(args=args, threads=threads):
                status, out, err = run(args, threads=threads,
                                       extra_env=meminfo_fixture(self, SMALL_MEMINFO))
                self.assert_refused(status, out, err, refusal)

    def test_physical_memory_without_an_estimate(self):
        physical = physical_megabytes()
        beyond = physical // 8 + 1
        # No MemAvailable line, no meminfo file, or an estimate beyond the
        # physical memory: the physical memory is the limit.
        larger = "MemAvailable: %d kB\n" % (physical * 4 * 1024)
        for name, env in (("old kernel", meminfo_fixture(self, OLD_MEMINFO)),
                          ("no file", {"KORVANTA_MEMINFO": "/nonexistent/meminfo"}),
                          ("larger estimate", meminfo_fixture(self, larger))):
            with self.subTest(meminfo=name):
                status, out, err = run([str(beyond)], extra_env=env)
                self.assert_refused(
                    status, out, err,
                    'Cannot allocate %dMB of working memory (size argument "%d" read as'
                    " %d x 8MB; %dMB of physical memory)" % (beyond * 8, beyond, beyond, physical))


class AvailableMemory(unittest.TestCase):
    """Arrays within the limit run: up to the available memory exactly, and
    beyond it where no estimate exists. The runs stop after the preamble."""

    def test_arrays_within_the_limit_run(self):
        cases = [
            # (meminfo text, argument list, threads, working memory line)
            (SMALL_MEMINFO, ["8"], 2, "Working memory size: 64MB"),
            (SMALL_MEMINFO, [], 2, "Working memory size: 64MB"),
            (OLD_MEMINFO, ["9"], 2, "Working memory size: 72MB"),
        ]
        for text, args, threads, memory_line in cases:
            with self.subTest(meminfo=text.count("MemAvailable"), args=args, threads=threads):
                lines, err = run_preamble(args, threads,
                                          extra_env=meminfo_fixture(self, text))
                self.assertEqual(lines[1:], [HINT + "\n", memory_line + "\n",
                                             "Total threads: %d\n" % threads])
                self.assertEqual(err, "")


class HugeThreadCount(unittest.TestCase):
    """The default size, 4 x the thread count, computed without overflow: a
    default beyond the 32-bit size is refused as an array that cannot be had,
    not taken for a size of 0.

    LLVM's OpenMP runtime (14) cannot take such a thread count: it aborts
    inside omp_get_max_threads(), before main (an assertion, or out of heap
    after about a minute, so these runs get an address-space limit). Where it
    does, what is left to check is that the run fails and prints nothing."""

    CASES = [
        # 4 x 2^30 is 2^32: it wrapped to 0 in 32 bits.
        (1073741824, "Cannot allocate 34359738368MB of working memory (default size"
                     " 4 x 1073741824 threads = 4294967296 x 8MB;"
                     " above the largest size, 4294967295 x 8MB)"),
        (2147483647, "Cannot allocate 68719476704MB of working memory (default size"
                     " 4 x 2147483647 threads = 8589934588 x 8MB;"
                     " above the largest size, 4294967295 x 8MB)"),
        # The largest default that fits is held to the memory limit.
        (1073741823, "Cannot allocate 34359738336MB of working memory (default size"
                     " 4 x 1073741823 threads = 4294967292 x 8MB; 64MB available)"),
    ]

    def test_default_size_of_a_huge_thread_count(self):
        llvm = OPENMP_RUNTIME == "llvm"
        if llvm and SANITIZED:
            self.skipTest("LLVM's OpenMP runtime aborts at these thread counts, after about "
                          "a minute without an address-space limit, which the sanitized "
                          "program cannot run under")
        for threads, refusal in self.CASES:
            with self.subTest(threads=threads):
                status, out, err = run([], threads=threads,
                                       extra_env=meminfo_fixture(self, SMALL_MEMINFO),
                                       preexec_fn=limit_address_space(1 << 30) if llvm else None)
                if llvm and status != 2:
                    print("note: LLVM's OpenMP runtime ended the run at OMP_NUM_THREADS=%d "
                          "before the program's code (status %d): checked only that it "
                          "failed and printed nothing" % (threads, status), file=sys.stderr)
                    self.assertNotEqual(status, 0)
                    self.assertIn("OMP: Error", err)
                    self.assertEqual(out, "")
                    continue
                assert_refused(self, status, out, err, refusal)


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
        # 4 GiB available: the array fits the limit, the system refuses it.
        env = meminfo_fixture(self, "MemAvailable: 4194304 kB\n")
        status, out, err = run(["256"], preexec_fn=limit_address_space(self.LIMIT),
                               extra_env=env)
        assert_refused(self, status, out, err, "Cannot allocate 2048MB of working memory"
                       ' (size argument "256" read as 256 x 8MB;'
                       " the system refused the allocation)")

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


def ignore_signal(number):
    def apply():
        signal.signal(number, signal.SIG_IGN)
    return apply


def limit_file_size(limit_bytes):
    """Writes beyond limit_bytes fail with EFBIG instead of raising SIGXFSZ."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit_bytes, limit_bytes))
    return apply


# The file size limit holds for every file the process writes, and LLVM's
# OpenMP runtime registers itself at start-up in a shared-memory file of
# 1 KiB: under a smaller limit it cannot start. The report is therefore
# written after this many bytes already in the file, and every limit lies
# beyond them.
FILE_LIMIT_ROOM = 4096


def run_into_limited_file(args, report_limit):
    """Runs the program with standard output on a file that takes
    report_limit bytes of the report; returns (exit status, stderr, what the
    file took)."""
    with tempfile.TemporaryFile() as out:
        out.write(b"." * FILE_LIMIT_ROOM)
        out.flush()  # the program writes on from here
        status, err = run_into(args, out, preexec_fn=limit_file_size(FILE_LIMIT_ROOM + report_limit))
        out.seek(FILE_LIMIT_ROOM)
        return status, err, out.read().decode()


def run_into(args, stdout, preexec_fn=None, threads=2):
    """Runs the program to its end with standard output on `stdout` (a file,
    a descriptor or None for the inherited one); returns (exit status,
    stderr)."""
    argv, executable = command(args)
    done = subprocess.run(argv, executable=executable, env=environment(threads),
                          stdin=subprocess.DEVNULL, stdout=stdout,
                          stderr=subprocess.PIPE, preexec_fn=preexec_fn,
                          timeout=EMULATED_RUN_TIMEOUT if EMULATOR else RUN_TIMEOUT)
    return done.returncode, done.stderr.decode()


def write_error(number):
    return "korvanta-cpu: cannot write the report: %s\n" % os.strerror(number)


def report_lines(rows):
    """The lines of a report as far as `rows` rows, for result rows of the
    usual width."""
    return [HEADER[0], HEADER[1], HEADER[2]] + ["x" * 126] * rows


class WriteFailure(unittest.TestCase):
    """A report that cannot be written ends the run at the failed line: one
    line on standard error with the system's reason and exit status 3. A
    pipe without a reader ends the run on SIGPIPE, as usual."""

    def test_output_that_takes_no_line(self):
        def closed_stdout():
            os.close(1)

        with open("/dev/full", "wb") as full:
            status, err = run_into(["1"], full)
        self.assertEqual((status, err), (3, write_error(errno.ENOSPC)))
        status, err = run_into(["1"], None, preexec_fn=closed_stdout)
        self.assertEqual((status, err), (3, write_error(errno.EBADF)))

    def test_pipe_without_a_reader(self):
        for ignored in (False, True):
            with self.subTest(sigpipe="ignored" if ignored else "default"):
                reader, writer = os.pipe()
                os.close(reader)
                try:
                    status, err = run_into(
                        ["1"], writer,
                        preexec_fn=ignore_signal(signal.SIGPIPE) if ignored else None)
                finally:
                    os.close(writer)
                if ignored:
                    self.assertEqual((status, err), (3, write_error(errno.EPIPE)))
                else:
                    self.assertEqual((status, err), (-signal.SIGPIPE, ""))

    def test_write_fails_in_a_given_line(self):
        """The file size limit makes the write fail at a chosen byte: in the
        usage text, the hint before a refusal, the preamble, the header or a
        row. The run stops there: the file holds exactly the bytes up to the
        limit, and no exit status of a finished run follows."""
        status, out, _ = run(["-h"])
        banner = out.split("\n")[0]
        preamble = [banner, HINT, "Working memory size: 8MB", "Total threads: 2"]

        def offset(lines):
            return sum(len(line) + 1 for line in lines)

        cases = [
            # (name, argument list, the limit, in bytes)
            ("usage text", ["-h"], offset([banner]) + 10),
            # Stopped before the refusal, which would go to standard error.
            ("hint before a refusal", ["-5"], offset([banner]) + 10),
            ("preamble", ["1"], offset(preamble[:3]) + 5),
            ("header", ["1"], offset(preamble) + 200),
            ("fourth row", ["1"], offset(preamble + report_lines(3)) + 60),
        ]
        for name, args, limit in cases:
            with self.subTest(line=name):
                status, err, written = run_into_limited_file(args, limit)
                self.assertEqual((status, err), (3, write_error(errno.EFBIG)), written)
                self.assertEqual(len(written), limit, written)
                self.assertEqual(written.split("\n")[0], banner)


class WriteFailureAtTheEnd(unittest.TestCase):
    """The last line, the closing rule, is checked as well: a run whose
    report lacks it never ends with status 0. A whole sweep on the smallest
    array."""

    def test_closing_rule_not_written(self):
        status, out, _ = run(["-h"])
        banner = out.split("\n")[0]
        lines = [banner, HINT, "Working memory size: 8MB", "Total threads: 2"]
        lines += report_lines(26) + [CLOSING_RULE]
        # One byte short of the whole report, for rows of the usual width; a
        # wider row moves the failure to an earlier line.
        limit = sum(len(line) + 1 for line in lines) - 1
        status, err, written = run_into_limited_file(["1"], limit)
        self.assertEqual((status, err), (3, write_error(errno.EFBIG)), written[-300:])
        self.assertEqual(len(written), limit)


class SimdTarget(unittest.TestCase):
    """KORVANTA_SIMD: an unknown or unavailable target is refused before
    anything is measured; every available target runs, and the report keeps
    its form."""

    def refusal(self, value):
        status, out, err = run(["1"], extra_env={"KORVANTA_SIMD": value})
        lines = out.split("\n")
        self.assertRegex(lines[0], "^" + BANNER + "$")
        self.assertEqual(lines[1:], [HINT, ""])
        self.assertEqual(status, 2)
        self.assertEqual(err.count("\n"), 1, err)
        return err

    def available_targets(self):
        err = self.refusal("avx1024")
        match = re.fullmatch(r'korvanta-cpu: unknown SIMD target "avx1024"'
                             r" \(available: (.+)\)\n", err)
        self.assertIsNotNone(match, err)
        return match.group(1).split(", ")

    def test_unknown_and_unavailable_targets_are_refused(self):
        targets = self.available_targets()
        # Last, the fallback that runs on any processor of the architecture:
        # Highway's scalar or portable 128-bit target, whichever the
        # compiler gets.
        self.assertIn(targets[-1], ("scalar", "portable 128-bit"))
        # A known target that this build leaves out, per the binary's
        # architecture (a cross-built one runs under the emulator).
        left_out = {"x86-64": "SSSE3", "aarch64": "SVE"}[binary_architecture()]
        self.assertRegex(self.refusal(left_out),
                         r"^korvanta-cpu: SIMD target %s is not available here"
                         r" \(available: .+\)\n$" % left_out)

    def test_help_does_not_look_at_the_target(self):
        status, out, err = run(["-h"], extra_env={"KORVANTA_SIMD": "avx1024"})
        self.assertEqual(out.split("\n")[1:], USAGE + [""])
        self.assertEqual((status, err), (1, ""))

    def test_available_targets_run(self):
        for name in self.available_targets() + [""]:
            with self.subTest(target=name):
                lines, err = run_preamble(["1"], 2, extra_env={"KORVANTA_SIMD": name})
                self.assertEqual(lines[1:], [HINT + "\n", "Working memory size: 8MB\n",
                                             "Total threads: 2\n"])
                self.assertEqual(err, "")

    def test_fallback_target_measures_a_row(self):
        # Up to the first result row only: the fallback's sweep is slow.
        fallback = self.available_targets()[-1]
        lines, err = run_preamble(["1"], 2, extra_env={"KORVANTA_SIMD": fallback.upper()},  # any case
                                  line_count=8)
        self.assertEqual([line.rstrip("\n") for line in lines[4:7]], HEADER)
        self.assertEqual(parse_row(self, lines[7].rstrip("\n"))[0], "0")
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
    global BINARY, OPENMP_RUNTIME, SANITIZED, EMULATOR
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--openmp-runtime", required=True, choices=("gnu", "llvm"))
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--emulator", action="append", default=[])
    parser.add_argument("tests", nargs="*")
    options = parser.parse_args()
    BINARY = os.path.abspath(options.binary)
    OPENMP_RUNTIME = options.openmp_runtime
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
