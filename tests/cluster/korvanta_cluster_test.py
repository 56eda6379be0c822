#!/usr/bin/env python3
"""Tests of the built korvanta-cluster program under Open MPI's mpirun, on
this one machine: two ranks of one thread each.

Usage: korvanta_cluster_test.py --binary PATH --mpirun PATH --tools DIR
                                [--sanitized] [TestClass ...]

Every run starts from an environment whose OpenMP and korvanta settings are
cleared; settings of one rank alone are given through env(1) in front of
that rank's program (mpirun's "-n 1 A : -n 1 B" form). mpirun runs with -q,
so that standard error holds the program's own lines only. Exits 77 when
every selected test was skipped (no Open MPI launcher), so that ctest
reports the group as skipped.

The report format is checked with korvanta-cpu's own tests' checks, and the
report and the JSON document with korvanta-plot's own readers.
"""

import argparse
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

BINARY = None
MPIRUN = None
SANITIZED = False
OPEN_MPI = False
CLI = None          # korvanta-cpu's test module: its report checks
PLOT_REPORT = None  # korvanta-plot's report reader
PLOT_LIMITS = None  # korvanta-plot's reader of --limits documents

# A complete sweep of the smallest array takes a minute or two on two busy
# cores; a refusal takes seconds. These are hang guards, not speed checks.
SWEEP_TIMEOUT = 900
REFUSAL_TIMEOUT = 120
SLOWDOWN_VARIABLE = "KORVANTA_CLUSTER_TEST_SLOWDOWN"
TYPES = ["float", "double", "int32"]
UNIT_BYTES = 8 << 20


def environment(extra=None):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("OMP_", "GOMP_", "KORVANTA_"))}
    env["OMP_NUM_THREADS"] = "1"
    if SANITIZED:
        # Open MPI's plugins leave allocations that the leak checker cannot
        # attribute (their modules are unloaded by then); every other check
        # stays on.
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    env.update(extra or {})
    return env


def launcher():
    words = [MPIRUN, "-q", "--oversubscribe"]
    if os.geteuid() == 0:
        words.append("--allow-run-as-root")
    return words


def ranks(args, per_rank_env=(None, None)):
    """mpirun's words for one rank per entry of per_rank_env, each with its
    own settings (a dict or None) in front of the program."""
    words = launcher()
    for index, settings in enumerate(per_rank_env):
        if index:
            words.append(":")
        words += ["-n", "1"]
        if settings:
            words += ["env"] + ["%s=%s" % item for item in settings.items()]
        words += [BINARY] + list(args)
    return words


def run(args, per_rank_env=(None, None), extra_env=None, timeout=REFUSAL_TIMEOUT):
    done = subprocess.run(ranks(args, per_rank_env), env=environment(extra_env),
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def meminfo_fixture(test, available_kib):
    directory = tempfile.TemporaryDirectory()
    test.addCleanup(directory.cleanup)
    path = os.path.join(directory.name, "meminfo")
    with open(path, "w") as f:
        f.write("MemTotal:       99999999 kB\nMemAvailable:   %d kB\n" % available_kib)
    return path


def needs_open_mpi(test):
    if not OPEN_MPI:
        test.skipTest("the launcher is not Open MPI's mpirun")


class UsageText(unittest.TestCase):
    def setUp(self):
        needs_open_mpi(self)

    def test_help_from_rank_0_only(self):
        status, out, err = run(["-h"])
        self.assertEqual(status, 1)
        self.assertEqual(out.count("Usage: mpirun [mpirun options] korvanta-cluster"), 1, out)
        self.assertIn("--slow-threshold X", out)
        self.assertEqual(err, "")

    def test_bad_threshold(self):
        status, out, err = run(["--slow-threshold", "1.5", "1"])
        self.assertEqual(status, 1)
        self.assertTrue(out.startswith("Usage: "), out)


class Refusal(unittest.TestCase):
    """Refused by every rank together: one line from rank 0, exit status 2,
    nothing measured."""

    def setUp(self):
        needs_open_mpi(self)

    def assert_refused(self, status, out, err, pattern):
        self.assertEqual(status, 2, err)
        self.assertEqual(out, "")
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertRegex(lines[0], "^korvanta-cluster: " + pattern + "$")

    def test_size_that_no_rank_can_have(self):
        status, out, err = run(["99999"])
        self.assert_refused(status, out, err,
                            r'Cannot allocate 799992MB of working memory \(size argument "99999" read as '
                            r"99999 x 8MB; \d+MB (available|of physical memory)\) "
                            r"\(rank 0 on \S+; 2 of 2 ranks refused\)")

    def test_size_that_one_rank_cannot_have(self):
        small = meminfo_fixture(self, 12 * 1024)
        status, out, err = run(["2"], per_rank_env=(None, {"KORVANTA_MEMINFO": small}))
        self.assert_refused(status, out, err,
                            r'Cannot allocate 16MB of working memory \(size argument "2" read as 2 x 8MB; '
                            r"12MB available\) \(rank 1 on \S+; 1 of 2 ranks refused\)")

    def test_arrays_that_fit_alone_but_not_together_on_one_node(self):
        small = meminfo_fixture(self, 12 * 1024)
        status, out, err = run(["1"], extra_env={"KORVANTA_MEMINFO": small})
        self.assert_refused(status, out, err,
                            r"Cannot allocate 16MB of working memory for the 2 ranks on \S+ together "
                            r"\(12MB available\) \(rank 0 on \S+; 2 of 2 ranks refused\)")

    def test_unknown_simd_target_on_one_rank(self):
        status, out, err = run(["1"], per_rank_env=(None, {"KORVANTA_SIMD": "bogus"}))
        self.assert_refused(status, out, err,
                            r'unknown SIMD target "bogus" \(available: .+\) \(rank 1 on \S+; 1 of 2 ranks refused\)')

    def test_slowdown_that_is_no_factor(self):
        status, out, err = run(["1"], extra_env={SLOWDOWN_VARIABLE: "0.5"})
        self.assert_refused(status, out, err,
                            SLOWDOWN_VARIABLE + r"=0\.5 is no factor of 1 or more \(rank 0 on \S+; 2 of 2 ranks refused\)")


class MismatchedRanks(unittest.TestCase):
    """Ranks that cannot run in lockstep are refused before anything is
    measured."""

    def setUp(self):
        needs_open_mpi(self)

    def available_targets(self):
        _, _, err = run(["1"], extra_env={"KORVANTA_SIMD": "bogus"})
        found = re.search(r"\(available: ([^)]*)\)", err)
        self.assertIsNotNone(found, err)
        return found.group(1).split(", ")

    def test_ranks_on_different_simd_targets(self):
        targets = self.available_targets()
        if len(targets) < 2:
            self.skipTest("this machine has one SIMD target")
        status, out, err = run(["1"], per_rank_env=(None, {"KORVANTA_SIMD": targets[1]}))
        self.assertEqual(status, 2, err)
        self.assertEqual(out, "")
        self.assertRegex(err, r"^korvanta-cluster: the ranks run on different SIMD targets: %s on rank 0 "
                              r"\(node \S+\); %s on rank 1 \(node \S+\); set KORVANTA_SIMD to one target on "
                              r"every rank\n$" % (re.escape(targets[0]), re.escape(targets[1])))

    def test_ranks_of_one_thread_and_of_several(self):
        status, out, err = run(["1"], per_rank_env=(None, {"OMP_NUM_THREADS": "2"}))
        self.assertEqual(status, 2, err)
        self.assertEqual(out, "")
        self.assertRegex(err, r"^korvanta-cluster: ranks of one thread and ranks of several cannot run in "
                              r"lockstep .*: 1 thread on rank 0 \(node \S+\); several threads on rank 1 "
                              r"\(node \S+\); set OMP_NUM_THREADS alike\n$")


class OutputFiles(unittest.TestCase):
    """Files that rank 0 cannot write are refused before anything is
    measured, with korvanta-cpu's status for a report not written."""

    def setUp(self):
        needs_open_mpi(self)
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def test_unwritable_files(self):
        missing = os.path.join(self.directory.name, "no-such-directory", "out")
        for option in ("--json", "--report"):
            with self.subTest(option=option):
                status, out, err = run([option, missing, "1"])
                self.assertEqual(status, 3, err)
                self.assertEqual(out, "")
                self.assertEqual(err, "korvanta-cluster: cannot write %s: No such file or directory\n" % missing)
        self.assertEqual(os.listdir(self.directory.name), [])


def processes_with(marker, rank):
    """Process ids whose environment holds `marker` and the MPI rank."""
    wanted = {marker.encode(), ("OMPI_COMM_WORLD_RANK=%d" % rank).encode()}
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                variables = set(f.read().split(b"\0"))
        except OSError:
            continue
        if wanted <= variables:
            found.append(int(name))
    return found


class KilledRank(unittest.TestCase):
    """A rank killed in the middle of the sweep ends the whole job with a
    status that is not 0: no rank waits for it forever."""

    def setUp(self):
        needs_open_mpi(self)

    def test_killed_rank_ends_the_job(self):
        marker = "KORVANTA_CLUSTER_TEST_MARK=" + uuid.uuid4().hex
        name, value = marker.split("=")
        process = subprocess.Popen(ranks(["1"]), env=environment({name: value}), stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            # Wait for the first result row: the ranks are in the sweep.
            while True:
                line = process.stdout.readline().decode()
                if not line:
                    self.fail("the run ended before its first row: status %s, %s"
                              % (process.wait(), process.stderr.read().decode()))
                if re.match(r"^ +0,", line):
                    break
            victims = processes_with(marker, 1)
            self.assertEqual(len(victims), 1, victims)
            os.kill(victims[0], signal.SIGKILL)
            process.stdout.read()
            status = process.wait(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.assertNotEqual(status, 0)
        self.assertEqual(processes_with(marker, 0), [], "rank 0 outlived the job")


def report_part(out):
    """The lines up to the closing rule, and the rest."""
    lines = out.split("\n")
    end = lines.index(CLI.CLOSING_RULE) + 1
    return lines[:end], lines[end:]


class CompleteRun:
    """One complete run of two ranks of one thread on the smallest array,
    with --json and --report; the tests share its output."""

    RANK_ENV = (None, None)

    @classmethod
    def setUpClass(cls):
        if not OPEN_MPI:
            raise unittest.SkipTest("the launcher is not Open MPI's mpirun")
        cls.directory = tempfile.TemporaryDirectory()
        cls.json_path = os.path.join(cls.directory.name, "cluster.json")
        cls.report_path = os.path.join(cls.directory.name, "report.txt")
        cls.status, cls.out, cls.err = run(["--json", cls.json_path, "--report", cls.report_path, "1"],
                                           per_rank_env=cls.RANK_ENV, timeout=SWEEP_TIMEOUT)
        cls.doc = None
        if os.path.exists(cls.json_path):
            with open(cls.json_path, encoding="utf-8") as f:
                cls.doc = json.load(f)

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def slow_ranks_text(self):
        _, rest = report_part(self.out)
        text = "\n".join(rest)
        found = re.search(r"\nRanks below 0\.9 of the median rate(: none|:\n((  .*\n)*))", text + "\n")
        self.assertIsNotNone(found, text)
        return found.group(2) or ""


class TwoRanks(CompleteRun, unittest.TestCase):
    def test_exit_status_and_streams(self):
        self.assertEqual(self.status, 0, self.err)
        self.assertEqual(self.err, "")

    def test_report_in_korvanta_cpus_format_for_the_whole(self):
        report, _ = report_part(self.out)
        self.assertEqual(len(report), 4 + 3 + 26 + 1, self.out)
        self.assertRegex(report[0], "^" + CLI.BANNER + "$")
        # Two ranks of 8MB and one thread each.
        self.assertEqual(report[1:4], [CLI.HINT, "Working memory size: 16MB", "Total threads: 2"])
        self.assertEqual(report[4:7], CLI.HEADER)
        rows = report[7:33]
        self.assertEqual([int(CLI.parse_row(self, row)[0]) for row in rows], CLI.SWEEP)
        for row in rows:
            values = CLI.parse_row(self, row)
            n = int(values[0])
            # Operations per byte of all ranks' bytes: the same as one rank's.
            self.assertEqual(values[1], "%.3f" % ((2 * n + 1) / 4))
            self.assertEqual(values[5], "%.3f" % ((2 * n + 1) / 8))

    def test_report_file_is_what_rank_0_printed(self):
        report, _ = report_part(self.out)
        with open(self.report_path) as f:
            self.assertEqual(f.read(), "\n".join(report) + "\n")
        parsed = PLOT_REPORT.parse_report("\n".join(report) + "\n")
        self.assertTrue(parsed.complete)
        self.assertEqual((parsed.rows, parsed.threads, parsed.memory_mb), (26, 2, 16))

    def test_document_has_both_ranks(self):
        self.assertIsNotNone(self.doc)
        self.assertEqual([r["rank"] for r in self.doc["ranks"]], [0, 1])
        for rank in self.doc["ranks"]:
            self.assertEqual(rank["threads"], 1)
            self.assertEqual(rank["array_bytes"], UNIT_BYTES)
            self.assertEqual(len(rank["cells"]), 78)
            self.assertEqual(len(rank["teams"]), 1)
        self.assertEqual(self.doc["array_bytes"], 2 * UNIT_BYTES)
        self.assertEqual(self.doc["teams"][0]["threads"], 2)
        self.assertEqual(self.doc["machine"]["threads"], 2)
        self.assertEqual(len(self.doc["cells"]), 78)

    def test_korvanta_plot_reads_the_document(self):
        whole = PLOT_LIMITS.load_limits(self.json_path)
        self.assertEqual(whole.threads, 2)
        self.assertTrue(whole.ceilings)
        self.assertEqual(whole.read_levels[-1].level, "memory")

    def test_whole_waits_for_the_slowest_rank(self):
        # Each execution's time is the slowest rank's, so the whole's best is
        # at least each rank's own best: the whole's rate is at most the
        # number of ranks times the slowest rank's own rate (within the
        # rounding of the printed figures the document takes).
        for index, cell in enumerate(self.doc["cells"]):
            own = [r["cells"][index]["rate_ops_per_s"] for r in self.doc["ranks"]]
            with self.subTest(type=cell["type"], compute_iters=cell["compute_iters"]):
                self.assertLessEqual(cell["rate_ops_per_s"], 2 * min(own) * 1.01 + 2e7)
                self.assertGreater(cell["rate_ops_per_s"], 0)

    def test_ranks_table_covers_every_cell(self):
        _, rest = report_part(self.out)
        text = "\n".join(rest)
        self.assertRegex(text, r"\nRanks: 2 ranks on 1 node, 1 thread each, 2 threads in all\n  \S+: ranks 0, 1\n")
        rows = re.findall(r"^ +(\d+), +(float|double|int32), +([\d.]+), +([01]), +([\d.]+), +([\d.]+), +([01]), "
                          r"+(GFLOPS|GIOPS)$", text, re.M)
        self.assertEqual([(int(r[0]), r[1]) for r in rows], [(n, t) for n in CLI.SWEEP for t in TYPES])
        for row in rows:
            slowest, median, fastest = float(row[2]), float(row[4]), float(row[5])
            self.assertLessEqual(slowest, median)
            self.assertLessEqual(median, fastest)
        # Which cells a busy machine makes slow is not known; the list and the
        # document agree.
        named = self.slow_ranks_text()
        self.assertEqual(sorted(int(m) for m in re.findall(r"rank (\d+):", named)),
                         [s["rank"] for s in self.doc["slow_ranks"]])


class SlowRank(CompleteRun, unittest.TestCase):
    """Rank 1's own times multiplied by 4 (the test-only setting): it is
    named as slow in every cell, rank 0 in none."""

    RANK_ENV = (None, {SLOWDOWN_VARIABLE: "4"})

    def test_exit_status_and_the_settings_warning(self):
        self.assertEqual(self.status, 0, self.err)
        self.assertEqual(self.err, "")
        self.assertIn("Warning: Rank 1 on ", self.out)
        self.assertIn("multiplied its own times by 4 (%s, a setting for tests)" % SLOWDOWN_VARIABLE, self.out)

    def test_slow_rank_named_in_every_cell(self):
        named = self.slow_ranks_text()
        self.assertRegex(named, r"^  node \S+, rank 1: 78 of 78 cells: float at %s; double at %s; int32 at %s\n$"
                         % ((", ".join(str(n) for n in CLI.SWEEP),) * 3))
        self.assertEqual(len(self.doc["slow_ranks"]), 1)
        self.assertEqual(self.doc["slow_ranks"][0]["rank"], 1)
        self.assertEqual(len(self.doc["slow_ranks"][0]["cells"]), 78)

    def test_slowest_rank_in_the_table_is_rank_1(self):
        _, rest = report_part(self.out)
        slowest = re.findall(r"^ +\d+, +(?:float|double|int32), +[\d.]+, +(\d),", "\n".join(rest), re.M)
        self.assertEqual(slowest, ["1"] * 78)


def main():
    global BINARY, MPIRUN, SANITIZED, OPEN_MPI, CLI, PLOT_REPORT, PLOT_LIMITS
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--mpirun", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("tests", nargs="*")
    options = parser.parse_args()
    BINARY = os.path.abspath(options.binary)
    MPIRUN = options.mpirun
    SANITIZED = options.sanitized
    version = subprocess.run([MPIRUN, "--version"], capture_output=True, text=True)
    # "mpirun (Open MPI) 4.1.4", or under the name mpiexec "(OpenRTE)".
    OPEN_MPI = re.search(r"\((Open MPI|OpenRTE)\)", version.stdout + version.stderr) is not None

    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, os.path.join(here, "..", "cli"))
    sys.path.insert(0, options.tools)
    import korvanta_cli_test
    from korvanta_plot import limits, report
    CLI, PLOT_REPORT, PLOT_LIMITS = korvanta_cli_test, report, limits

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
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
