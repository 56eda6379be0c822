"""Tests of korvanta-plot's command line: what it refuses, and what it tells
on standard error while and after reading."""

import os
import pty
import select
import subprocess
import sys
import tempfile
import unittest

from plot_fixtures import (FIRST_ROW, FIXTURE, REAL_LINES, REAL_RUN, TOOL, files_under,
                           first_lines, read_text, run_tool)


class ErrorsTest(unittest.TestCase):
    """Input or a command line that cannot be used: one line on standard
    error, status 2, nothing written."""

    def check_refused(self, args, stdin_text, written="roofline.png", setup=None):
        with tempfile.TemporaryDirectory() as work:
            if setup:
                setup(work)
            before = files_under(work)
            # From a regular file, so that no rows are shown before the refusal.
            result = run_tool(args, stdin_text, work, pipe=False)
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertEqual(result.stdout, b"")
            message = result.stderr.decode()
            self.assertTrue(message.startswith("korvanta-plot: "), message)
            self.assertEqual(message.count("\n"), 1, message)
            self.assertFalse(os.path.exists(os.path.join(work, written)))
            self.assertEqual(files_under(work), before)
            return message

    def test_input_without_a_report(self):
        header = first_lines(FIRST_ROW)
        odd_row = first_lines(FIRST_ROW + 3) + "           4,   oops\n" + "".join(
            REAL_LINES[FIRST_ROW + 3:])
        cases = [
            ("empty input", "", "empty"),
            ("blank lines", "\n\n  \n", "empty"),
            ("garbage", "hello world\n1, 2, 3\n", "no korvanta-cpu report"),
            ("usage text only", "korvanta-cpu (v0.04-1-gbf727a5)\nUsage: korvanta-cpu [options]\n",
             "no korvanta-cpu report"),
            ("header without rows", header, "no result rows"),
            ("header and closing rule", header + REAL_LINES[-1], "no result rows"),
            ("column titles without group line", REAL_LINES[FIRST_ROW - 1], "group line"),
            ("a line in the rows that is not a row", odd_row, "line 11 is not a result row"),
            ("no time column", REAL_RUN.replace(" ex.time,", " when,"), "no time column"),
        ]
        for name, text, reason in cases:
            with self.subTest(name):
                message = self.check_refused(["-o", "out.png"], text, "out.png")
                self.assertTrue(message.startswith("korvanta-plot: standard input: "), message)
                self.assertIn(reason, message)

    def test_a_refusal_ends_the_rows_shown_from_a_pipe(self):
        odd_row = first_lines(FIRST_ROW + 3) + "           4,   oops\n"
        with tempfile.TemporaryDirectory() as work:
            result = run_tool([], odd_row, work)
            self.assertEqual(result.returncode, 2)
            lines = result.stderr.decode().splitlines()
            self.assertIn("line 11 is not a result row", lines[-1])
            self.assertEqual(len(lines), 5, lines)     # reading, rows 1 to 3, refusal
            self.assertEqual(os.listdir(work), [])

    def test_unknown_picture_extensions(self):
        for name in ("out.jpg", "out.eps", "out", "png"):
            with self.subTest(name):
                message = self.check_refused(["-o", name], REAL_RUN, name)
                self.assertIn("must end in .pdf, .png, .svg", message)

    def test_missing_report_file(self):
        message = self.check_refused(["no-such-report.txt"], REAL_RUN)
        self.assertIn("cannot read no-such-report.txt", message)

    def test_command_lines_that_do_not_fit(self):
        def report_file(work):
            for name in ("run.txt", "run.svg"):
                with open(os.path.join(work, name), "w") as handle:
                    handle.write(REAL_RUN)
        cases = [
            ("standard input twice", ["-", "-"], "only once"),
            ("--json with two reports", ["--json", "out.json", FIXTURE, FIXTURE], "one report"),
            ("--json and -o alike", ["--json", "a.svg", "-o", "a.svg", FIXTURE], "same file"),
            ("--json over the report", ["--json", "run.txt", "run.txt"],
             "run.txt is also an input"),
            ("-o over a report", ["-o", "./run.svg", "run.svg"], "./run.svg is also an input"),
            ("-o over the limits", ["--limits", "run.svg", "-o", "run.svg", FIXTURE],
             "run.svg is also an input"),
            ("-o over the points", ["--points", "run.svg", "-o", "run.svg", FIXTURE],
             "run.svg is also an input"),
            ("--points without a picture", ["--json", "out.json", "--points", "run.txt",
                                            FIXTURE], "--points needs a picture"),
        ]
        for name, args, reason in cases:
            with self.subTest(name):
                message = self.check_refused(args, REAL_RUN, setup=report_file)
                self.assertIn(reason, message)
        with tempfile.TemporaryDirectory() as work:
            report_file(work)
            run_tool(["--json", "run.txt", "run.txt"], "", work, pipe=False)
            self.assertEqual(read_text(os.path.join(work, "run.txt")), REAL_RUN)

    def test_without_matplotlib_before_reading(self):
        # A matplotlib that fails to import, found before the real one.
        with tempfile.TemporaryDirectory() as work:
            fake = os.path.join(work, "fake", "matplotlib")
            os.makedirs(fake)
            with open(os.path.join(fake, "__init__.py"), "w") as handle:
                handle.write("raise ImportError('not installed')\n")
            env = dict(os.environ, PYTHONPATH=os.path.dirname(fake))
            result = run_tool(["-o", "r.png"], REAL_RUN, work, env=env)
            # Refused at once: no rows shown from the pipe, nothing written.
            self.assertEqual(result.returncode, 1)
            self.assertEqual(result.stderr.decode(), "korvanta-plot: matplotlib is missing "
                                                     "(Debian package python3-matplotlib)\n")
            self.assertEqual(os.listdir(work), ["fake"])
            # JSON needs no matplotlib.
            result = run_tool(["--json", "r.json"], REAL_RUN, work, env=env)
            self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_terminal_is_no_report(self):
        # Typing a report by hand is never meant: without a file named, a
        # terminal on standard input gets a hint instead of a silent wait.
        leader, follower = pty.openpty()
        try:
            with tempfile.TemporaryDirectory() as work:
                process = subprocess.run([sys.executable, TOOL], stdin=follower,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                         cwd=work, timeout=120)
                self.assertEqual(process.returncode, 2)
                self.assertIn("no report: name a report file, or pipe", process.stderr.decode())
                self.assertEqual(os.listdir(work), [])
        finally:
            os.close(leader)
            os.close(follower)


class ProgressTest(unittest.TestCase):
    """What standard error tells while and after reading."""

    def test_rows_from_a_pipe_and_what_was_written(self):
        with tempfile.TemporaryDirectory() as work:
            result = run_tool(["-o", "r.svg"], REAL_RUN, work)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(lines[0], "korvanta-plot: reading standard input "
                                   "(v0.04-1-gbf727a5, 2 threads, 8 MB working memory)")
        self.assertEqual(lines[1], "korvanta-plot: row 1, 0 iterations: single 3.44 GFLOPS, "
                                   "double 3.37 GFLOPS, integer 29.5 GIOPS")
        self.assertEqual([line.split(",")[0] for line in lines[1:27]],
                         ["korvanta-plot: row %d" % n for n in range(1, 27)])
        self.assertEqual(lines[27:], ["korvanta-plot: wrote r.svg (26 rows, 3 types)"])

    def test_files_are_not_followed(self):
        with tempfile.TemporaryDirectory() as work:
            partial = os.path.join(work, "cut.txt")
            with open(partial, "w") as handle:
                handle.write(first_lines(FIRST_ROW + 1))
            result = run_tool(["cut.txt"], "", work)
            self.assertEqual(result.stderr.decode(),
                             "korvanta-plot: wrote roofline.png (1 row, partial, 3 types)\n")
            result = run_tool([], REAL_RUN, work, pipe=False)
            self.assertEqual(result.stderr.decode(),
                             "korvanta-plot: wrote roofline.png (26 rows, 3 types)\n")

    def test_a_row_is_shown_before_the_next_arrives(self):
        # The tool must not wait for the end of its input to show a row; the
        # time limit only keeps a broken tool from hanging the test.
        with tempfile.TemporaryDirectory() as work:
            process = subprocess.Popen([sys.executable, TOOL, "-o", "r.png"], cwd=work,
                                       stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
            try:
                process.stdin.write(first_lines(FIRST_ROW + 1).encode())
                process.stdin.flush()
                seen = b""
                while b"row 1," not in seen:
                    ready, _, _ = select.select([process.stderr], [], [], 120)
                    self.assertTrue(ready, "no row shown while the input stays open")
                    chunk = os.read(process.stderr.fileno(), 4096)
                    self.assertTrue(chunk, "standard error closed early")
                    seen += chunk
                process.stdin.write("".join(REAL_LINES[FIRST_ROW + 1:]).encode())
                process.stdin.close()
                rest = process.stderr.read()
                self.assertEqual(process.wait(timeout=120), 0)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
                process.stderr.close()
            self.assertIn(b"wrote r.png (26 rows, 3 types)", seen + rest)


if __name__ == "__main__":
    unittest.main()
