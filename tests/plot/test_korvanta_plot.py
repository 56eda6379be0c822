"""Tests of tools/korvanta-plot: reading reports and limits, refusing bad
input, drawing, warning, JSON out, writing files; a user's points, several
machines, shared labels, disturbed limits, spreads over sweeps and the
attainable curve.

The reports are outputs of real runs of `korvanta-cpu 1`: report-smallest.txt
on a busy machine, report-1-thread.txt and report-2-threads.txt with
OMP_NUM_THREADS=1 and 2. limits-2-threads.json is a korvanta-bench --json
document made by hand for a 2-thread AVX-512 machine (48 KiB L1d, 1 MiB L2,
32 MiB L3), its cells from report-2-threads.txt. bench-3-sweeps.json is the
same machine's document with three sweeps at 256 MB (repeats, samples,
spreads, one unstable cell), made by hand for rows 0, 4, 16, 64 and 512.
Run with the interpreter that has matplotlib (/usr/bin/python3 on Debian).
"""

import json
import math
import os
import pty
import resource
import select
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.environ.get("KORVANTA_PLOT",
                      os.path.join(HERE, "..", "..", "tools", "korvanta-plot"))
sys.path.insert(0, os.path.dirname(os.path.abspath(TOOL)))
sys.dont_write_bytecode = True

from korvanta_plot import (attainable, bench_report, caveats, ceiling_lines,  # noqa: E402
                           cli, element_types, label_layout, limit_lines, limits, output,
                           picture, picture_style, point_bounds, points, report,
                           report_json, roofline_frame)

FIXTURE = os.path.join(HERE, "report-smallest.txt")
ONE_THREAD = os.path.join(HERE, "report-1-thread.txt")
TWO_THREADS = os.path.join(HERE, "report-2-threads.txt")
LIMITS = os.path.join(HERE, "limits-2-threads.json")
# A korvanta-bench document of three sweeps at 256 MB, 5 of its rows.
THREE_SWEEPS = os.path.join(HERE, "bench-3-sweeps.json")

SWEEP = [0, 1, 2, 3, 4, 6, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80,
         104, 120, 128, 160, 192, 256, 320, 512]
PREAMBLE_LINES = 4      # banner, hint, working memory, threads
HEADER_LINES = 3


def read_text(path):
    with open(path, encoding="ascii") as handle:
        return handle.read()


REAL_RUN = read_text(FIXTURE)
REAL_LINES = REAL_RUN.splitlines(keepends=True)
FIRST_ROW = PREAMBLE_LINES + HEADER_LINES
ONE_THREAD_RUN = read_text(ONE_THREAD)
TWO_THREADS_RUN = read_text(TWO_THREADS)


def first_lines(count, text=REAL_RUN):
    return "".join(text.splitlines(keepends=True)[:count])


def series(parsed):
    return {s.key: s for s in parsed.series}


def limits_document():
    """A fresh copy of the limits fixture, to change for a case."""
    with open(LIMITS, encoding="utf-8") as handle:
        return json.load(handle)


def fixture_limits(change=None):
    document = limits_document()
    if change:
        change(document)
    return limits.limits_from_document(document, "limits.json")


def whole_team(document):
    return document["teams"][0]


# Fields of a row, split at its commas: the iteration count, then per group
# ops per byte, time, rate and bandwidth.
SP_TIME, SP_RATE, SP_BW = 2, 3, 4
DP_TIME, DP_RATE, DP_BW = 6, 7, 8
INT_TIME, INT_RATE, INT_BW = 10, 11, 12


def row_with(text, iters, changes):
    """The report with fields of the row for `iters` replaced, as given by
    {field index: new text}; the rest of the report untouched."""
    lines = text.splitlines(keepends=True)
    for index, line in enumerate(lines):
        fields = line.rstrip("\n").split(",")
        if len(fields) == 13 and fields[0].strip() == str(iters):
            for field, value in changes.items():
                fields[field] = value
            lines[index] = ",".join(fields) + "\n"
            return "".join(lines)
    raise AssertionError("no row for %d" % iters)


def with_memory(text, megabytes):
    """The report with another working memory line, or none for None."""
    old = "Working memory size: 8MB\n"
    assert old in text
    return text.replace(old, "" if megabytes is None else "Working memory size: %dMB\n"
                        % megabytes)


def run_tool(args, stdin_text, cwd, pipe=True, env=None):
    """Runs the tool; its standard input is a pipe, or with pipe=False a
    regular file holding the text (the tool follows rows only from a pipe)."""
    command = [sys.executable, TOOL] + args
    if pipe:
        return subprocess.run(command, input=stdin_text.encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=cwd, env=env)
    with tempfile.TemporaryFile() as handle:
        handle.write(stdin_text.encode())
        handle.seek(0)
        return subprocess.run(command, stdin=handle, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=cwd, env=env)


def files_under(folder):
    found = set()
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


SVG = "{http://www.w3.org/2000/svg}"


def svg_texts(picture_bytes):
    """The text of every <text> element of an SVG picture: what a reader can
    select and search. Text drawn as glyph outlines is not among them."""
    root = ElementTree.fromstring(picture_bytes)
    return ["".join(element.itertext()) for element in root.iter(SVG + "text")]


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("not a PNG file")
    return struct.unpack(">II", data[16:24])


class RealRunTest(unittest.TestCase):
    """The report of a real run, whole and cut off."""

    def test_whole_report(self):
        parsed = report.parse_report(REAL_RUN)
        self.assertTrue(parsed.complete)
        self.assertEqual(parsed.banner, "korvanta-cpu (v0.04-1-gbf727a5)")
        self.assertEqual(parsed.version, "v0.04-1-gbf727a5")
        self.assertEqual(parsed.threads, 2)
        self.assertEqual(parsed.memory_mb, 8)
        self.assertEqual(parsed.memory_bytes, 8 << 20)
        self.assertEqual(parsed.iters, SWEEP)
        self.assertEqual([(s.key, s.json_name, s.rate_unit) for s in parsed.series],
                         [("single", "float", "GFLOPS"), ("double", "double", "GFLOPS"),
                          ("integer", "int32", "GIOPS")])

        # The row for 16 of the fixture, each group's columns in its own series:
        #  16,  8.250, 0.65, 106.31, 12.89,  4.125, 0.33, 105.50, 25.58,  8.250, 0.16, 443.63, 53.77
        at = SWEEP.index(16)
        got = {s.key: (s.intensity[at], s.time_ms[at], s.rate[at], s.bandwidth[at])
               for s in parsed.series}
        self.assertEqual(got, {"single": (8.25, 0.65, 106.31, 12.89),
                               "double": (4.125, 0.33, 105.50, 25.58),
                               "integer": (8.25, 0.16, 443.63, 53.77)})

        # Intensities follow from the iteration count alone.
        by_key = series(parsed)
        for index, iters in enumerate(SWEEP):
            self.assertAlmostEqual(by_key["single"].intensity[index], (2 * iters + 1) / 4, 3)
            self.assertAlmostEqual(by_key["double"].intensity[index], (2 * iters + 1) / 8, 3)
            self.assertEqual(by_key["integer"].intensity[index], by_key["single"].intensity[index])

    def test_roofs_are_the_best_values_seen(self):
        bandwidth, roofs = limit_lines.roofs(report.parse_report(REAL_RUN))
        # The best bandwidth of the fixture is the integer walk's at 0 iterations.
        self.assertEqual(bandwidth, 118.15)
        self.assertEqual({s.key: peak for s, peak, _ in roofs},
                         {"single": 238.56, "double": 139.29, "integer": 443.63})
        for _, peak, ridge in roofs:
            self.assertAlmostEqual(ridge * bandwidth, peak)

    def test_cut_off_reports_keep_the_rows_they_have(self):
        row = lambda k: REAL_LINES[FIRST_ROW + k - 1]
        torn_13th = first_lines(FIRST_ROW + 12) + row(13)[:40]
        cases = [
            ("after the first row", first_lines(FIRST_ROW + 1), 1),
            ("after twelve rows", first_lines(FIRST_ROW + 12), 12),
            ("all rows, no closing rule", first_lines(FIRST_ROW + 26), 26),
            ("in the middle of row 13", torn_13th, 12),
            ("row 13 complete but for its newline", torn_13th + row(13)[40:-1], 12),
        ]
        for name, text, rows in cases:
            with self.subTest(name):
                parsed = report.parse_report(text)
                self.assertFalse(parsed.complete)
                self.assertEqual(parsed.iters, SWEEP[:rows])
                self.assertTrue(all(len(s.rate) == rows for s in parsed.series))
                self.assertIn("PARTIAL report: %d row" % rows, roofline_frame.title_of(parsed)[1])

    def test_variants_of_a_whole_report(self):
        csv_only = "".join(REAL_LINES[PREAMBLE_LINES:])
        cases = [
            ("windows line ends", REAL_RUN.replace("\n", "\r\n")),
            ("no final newline", REAL_RUN.rstrip("\n")),
            ("text after the closing rule", REAL_RUN + "time: 25 s\n"),
            ("no banner or preamble", csv_only),
        ]
        for name, text in cases:
            with self.subTest(name):
                parsed = report.parse_report(text)
                self.assertTrue(parsed.complete)
                self.assertEqual(parsed.iters, SWEEP)
        bare = report.parse_report(csv_only)
        self.assertEqual((bare.banner, bare.version, bare.memory_mb, bare.threads),
                         (None, None, None, None))

    def test_titles(self):
        whole = report.parse_report(REAL_RUN)
        self.assertEqual(roofline_frame.title_of(whole),
                         ("korvanta-cpu roofline (v0.04-1-gbf727a5)",
                          "2 threads, 8 MB working memory"))
        one_thread = report.parse_report(REAL_RUN.replace("Total threads: 2", "Total threads: 1"))
        self.assertEqual(roofline_frame.title_of(one_thread)[1], "1 thread, 8 MB working memory")
        one_row = report.parse_report(first_lines(FIRST_ROW + 1))
        self.assertEqual(roofline_frame.title_of(one_row)[1],
                         "2 threads, 8 MB working memory, PARTIAL report: 1 row, run cut off")
        bare = report.parse_report("".join(REAL_LINES[PREAMBLE_LINES:]))
        self.assertEqual(roofline_frame.title_of(bare), ("korvanta-cpu roofline", ""))


class ColumnsTest(unittest.TestCase):
    """Rows are read by the column titles and by commas, not by position."""

    @staticmethod
    def integer_group_first(text):
        """The report with the integer group in front of the single-precision
        one, in the two header lines and in every row alike."""
        order = [0, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8]
        lines = []
        for index, line in enumerate(text.splitlines(keepends=True)):
            fields = line.rstrip("\n").split(",")
            if FIRST_ROW - 2 <= index < FIRST_ROW + 26:
                line = ",".join(fields[i] for i in order) + "\n"
            lines.append(line)
        return "".join(lines)

    def test_groups_found_by_their_labels_in_any_order(self):
        moved = report.parse_report(self.integer_group_first(REAL_RUN))
        self.assertEqual([s.key for s in moved.series], ["integer", "single", "double"])
        original = series(report.parse_report(REAL_RUN))
        for s in moved.series:
            with self.subTest(s.key):
                self.assertEqual(s.rate_unit, original[s.key].rate_unit)
                self.assertEqual(s.intensity, original[s.key].intensity)
                self.assertEqual(s.time_ms, original[s.key].time_ms)
                self.assertEqual(s.rate, original[s.key].rate)
                self.assertEqual(s.bandwidth, original[s.key].bandwidth)

    def test_values_wider_than_their_fields(self):
        # A time of 100000 ms or more and a bandwidth of 10000 GB/sec or more
        # are printed in full and push the rest of the row to the right.
        text = row_with(REAL_RUN, 512, {DP_TIME: "123456.78"})
        text = row_with(text, 0, {INT_BW: "12345.67"})
        self.assertTrue(any(len(line) > 126 for line in text.splitlines()))
        parsed = report.parse_report(text)
        self.assertEqual(parsed.iters, SWEEP)
        by_key = series(parsed)
        # The fields after the wide one are still read as what they are.
        self.assertEqual((by_key["double"].time_ms[-1], by_key["double"].rate[-1],
                          by_key["double"].bandwidth[-1]), (123456.78, 12.73, 0.10))
        self.assertEqual((by_key["integer"].intensity[-1], by_key["integer"].rate[-1]),
                         (256.25, 13.35))
        self.assertEqual(by_key["integer"].bandwidth[0], 12345.67)
        self.assertEqual(limit_lines.roofs(parsed)[0], 12345.67)

    def test_infinite_values_are_not_plotted(self):
        # A best time of 0 ms makes that group's rate and bandwidth infinite.
        text = row_with(REAL_RUN, 16, {INT_TIME: "    0.00", INT_RATE: "     inf",
                                        INT_BW: "    inf"})
        text = row_with(text, 32, {DP_RATE: "    -nan"})
        parsed = report.parse_report(text)
        by_key = series(parsed)
        at = SWEEP.index(16)
        self.assertTrue(math.isinf(by_key["integer"].rate[at]))
        self.assertNotIn(by_key["integer"].intensity[at],
                         [x for x, _ in by_key["integer"].points()])
        self.assertEqual(len(by_key["integer"].points()), 25)
        self.assertEqual(len(by_key["double"].points()), 25)
        bandwidth, roofs = limit_lines.roofs(parsed)
        self.assertEqual(bandwidth, 118.15)
        self.assertEqual({s.key: peak for s, peak, _ in roofs}["integer"], 360.23)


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


class RenderTest(unittest.TestCase):
    """One report without limits: the picture as before, in every format."""

    def render(self, args, stdin_text, written):
        with tempfile.TemporaryDirectory() as work:
            result = run_tool(args, stdin_text, work)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("korvanta-plot: wrote %s (" % written, result.stderr.decode())
            with open(os.path.join(work, written), "rb") as handle:
                return handle.read()

    def test_png_from_standard_input(self):
        picture_bytes = self.render(["-o", "roofline.png"], REAL_RUN, "roofline.png")
        self.assertEqual(png_size(picture_bytes), (1200, 800))
        # Small enough to live in the repository next to the README.
        self.assertLess(len(picture_bytes), 200 * 1024)

    def test_default_name_and_file_argument(self):
        picture_bytes = self.render([FIXTURE], "", "roofline.png")
        self.assertEqual(png_size(picture_bytes), (1200, 800))

    def test_extension_case_does_not_matter(self):
        picture_bytes = self.render(["-o", "ROOF.PNG"], REAL_RUN, "ROOF.PNG")
        self.assertEqual(png_size(picture_bytes), (1200, 800))

    def test_svg_text_stays_text(self):
        picture_bytes = self.render([FIXTURE, "-o", "r.svg"], "", "r.svg")
        texts = svg_texts(picture_bytes)
        for expected in ["korvanta-cpu roofline (v0.04-1-gbf727a5)",
                         "2 threads, 8 MB working memory",
                         "memory roof: 118 GB/sec",
                         "single precision roof: 239 GFLOPS",
                         "double precision roof: 139 GFLOPS",
                         "integer roof: 444 GIOPS",
                         # 139.29 / 118.15, 238.56 / 118.15, 443.63 / 118.15
                         "ridge 1.18 ops/byte", "ridge 2.02 ops/byte", "ridge 3.75 ops/byte",
                         "Operational intensity (operations per byte loaded)"]:
            self.assertIn(expected, texts)
        self.assertFalse(any("PARTIAL" in text for text in texts))
        # Outlined text would define a glyph per character of the font.
        root = ElementTree.fromstring(picture_bytes)
        glyphs = [e for e in root.iter() if e.get("id", "").startswith("DejaVuSans")]
        self.assertEqual(glyphs, [])

    def test_pdf_keeps_its_text(self):
        picture_bytes = self.render([FIXTURE, "-o", "r.pdf"], "", "r.pdf")
        self.assertTrue(picture_bytes.startswith(b"%PDF-"))
        # An embedded TrueType font with its map back to characters: the text
        # can be selected and searched; Type 3 fonts are drawings of glyphs.
        self.assertIn(b"/FontFile2", picture_bytes)
        self.assertIn(b"/ToUnicode", picture_bytes)
        self.assertNotIn(b"/Type3", picture_bytes)

    def test_partial_and_infinite_reports_are_drawn(self):
        partial = first_lines(FIRST_ROW + 9)
        picture_bytes = self.render(["-o", "p.svg"], partial, "p.svg")
        self.assertIn("2 threads, 8 MB working memory, PARTIAL report: 9 rows, run cut off",
                      svg_texts(picture_bytes))

        infinite = row_with(REAL_RUN, 0, {SP_TIME: "    0.00", SP_RATE: "     inf",
                                          SP_BW: "    inf"})
        picture_bytes = self.render(["-o", "i.png"], infinite, "i.png")
        self.assertEqual(png_size(picture_bytes), (1200, 800))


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


def drawn_texts(reports, limits_read, notes=()):
    """The texts on the axes and the entries of its legends, of a picture
    drawn in this process; and the picture, closed."""
    drawn = picture.draw(reports, limits_read, list(notes))
    label_layout.place_labels(drawn.figure, drawn.axes, drawn.labels)
    axes_texts = [t.get_text() for t in drawn.axes.texts]
    legend = [t.get_text() for t in drawn.axes.get_legend().get_texts()]
    keys = [t.get_text() for artist in drawn.axes.artists for t in artist.get_texts()]
    return drawn, axes_texts, legend, keys


class PictureTest(unittest.TestCase):
    """What a picture with the machine's limits shows."""

    def test_ceilings_and_read_levels_are_labelled_with_their_values(self):
        with tempfile.TemporaryDirectory() as work:
            result = run_tool(["--limits", LIMITS, TWO_THREADS, "-o", "r.svg"], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(work, "r.svg"), "rb") as handle:
                texts = svg_texts(handle.read())
        # Ceilings within 1 % of each other share a label.
        for expected in ["L1 762 GB/s", "L2 391 GB/s", "L3 195 GB/s", "memory 98.0 GB/s",
                         "memory roof 102 GB/s",
                         "single 402, FMA 399 GFLOPS", "double 201, FMA 200 GFLOPS",
                         "integer 405 GIOPS",
                         "korvanta-cpu roofline (v0.04-51-g031ea20)",
                         "ceilings measured by korvanta-bench v0.04-58-g5e21c0d on AMD EPYC, "
                         "AVX-512, 2 threads",
                         "single precision, measured", "integer, measured",
                         "peak of separate multiplies and adds",
                         "fused multiply-add peak (2 operations each)",
                         # The integer line meets the single one, 0.75 % above.
                         "limits that meet: one line in turns of their colours; "
                         "labels name each"]:
            self.assertIn(expected, texts)
        # The limits replace the run's own roofs.
        self.assertFalse([t for t in texts if "ridge" in t or "roof:" in t or "integer FMA" in t])

    def test_labels_do_not_cover_each_other(self):
        # The fixture's float, float FMA and integer ceilings lie within 2 %,
        # the memory read within 4 % of the memory roof: 8 labels, the single
        # and the double ones shared with their FMA peaks.
        for runs in ([TWO_THREADS_RUN], [ONE_THREAD_RUN, TWO_THREADS_RUN]):
            with self.subTest(runs=len(runs)):
                reports = [report.parse_report(text) for text in runs]
                drawn, *_ = drawn_texts(reports, fixture_limits())
                renderer = drawn.figure.canvas.get_renderer()
                shapes = [label_layout.corners(label.text, renderer) for label in drawn.labels]
                frame = drawn.axes.get_window_extent(renderer)
                drawn.plt.close(drawn.figure)
                self.assertEqual(len(shapes), 8)
                for i, first in enumerate(shapes):
                    for second in shapes[i + 1:]:
                        self.assertTrue(label_layout.separated(first, second))
                    for x, y in first:
                        self.assertTrue(frame.x0 <= x <= frame.x1 and frame.y0 <= y <= frame.y1)

    def test_labels_of_diagonals_follow_their_lines(self):
        drawn, *_ = drawn_texts([report.parse_report(TWO_THREADS_RUN)], fixture_limits())
        angles = {t.get_text(): t.get_rotation() for t in drawn.axes.texts}
        line_angles = []
        for line in drawn.axes.lines:
            (x0, x1), (y0, y1) = line.get_xdata()[:2], line.get_ydata()[:2]
            if len(line.get_xdata()) == 2 and x0 != x1 and abs(y1 / y0 - x1 / x0) < 1e-9:
                (sx0, sy0), (sx1, sy1) = drawn.axes.transData.transform([(x0, y0), (x1, y1)])
                line_angles.append(math.degrees(math.atan2(sy1 - sy0, sx1 - sx0)))
        drawn.plt.close(drawn.figure)
        # Every diagonal has slope 1 on log axes: one angle on the screen.
        self.assertEqual(len(line_angles), 5)
        self.assertLess(max(line_angles) - min(line_angles), 0.01)
        for name in ("L1 762 GB/s", "memory roof 102 GB/s", "memory 98.0 GB/s"):
            self.assertAlmostEqual(angles[name], line_angles[0], places=1)
        self.assertEqual(angles["single 402, FMA 399 GFLOPS"], 0.0)


class OverlayTest(unittest.TestCase):
    """Several reports in one picture."""

    def setUp(self):
        self.reports = [report.parse_report(ONE_THREAD_RUN, "report-1-thread.txt"),
                        report.parse_report(TWO_THREADS_RUN, "report-2-threads.txt")]

    def test_a_legend_entry_per_run_from_its_banner_and_preamble(self):
        drawn, texts, legend, keys = drawn_texts(self.reports, None)
        drawn.plt.close(drawn.figure)
        self.assertEqual(legend, [
            "report-1-thread.txt: v0.04-51-g031ea20, 1 thread, 8 MB working memory",
            "report-2-threads.txt: v0.04-51-g031ea20, 2 threads, 8 MB working memory"])
        self.assertEqual(keys, ["single precision", "double precision", "integer",
                                "each run's best GB/sec"])
        # Each run's memory roof: 69.91 and 116.51 GB/sec, its best bandwidths.
        self.assertEqual(sorted(texts), ["report-1-thread.txt: 69.9 GB/s",
                                         "report-2-threads.txt: 117 GB/s"])

    def test_runs_differ_by_colour_and_types_by_marker(self):
        drawn = picture.draw(self.reports, fixture_limits(), [])
        measured = [line for line in drawn.axes.lines if line.get_marker() not in ("None", None)]
        styles = [(line.get_color(), line.get_marker(), line.get_linestyle()) for line in measured]
        drawn.plt.close(drawn.figure)
        self.assertEqual(len(styles), 6)
        first, second = styles[:3], styles[3:]
        self.assertEqual(len({colour for colour, _, _ in first}), 1)
        self.assertEqual(len({colour for colour, _, _ in second}), 1)
        self.assertNotEqual(first[0][0], second[0][0])
        # One marker and one line per type, the same in every run.
        self.assertEqual([s[1:] for s in first], [s[1:] for s in second])
        self.assertEqual(len({s[1] for s in first}), 3)

    def test_a_partial_run_is_drawn_and_marked(self):
        cut = report.parse_report(first_lines(FIRST_ROW + 9, TWO_THREADS_RUN), "cut.txt")
        drawn = picture.draw([self.reports[0], cut], None, [])
        entries = drawn.axes.get_legend().get_texts()
        measured = [line for line in drawn.axes.lines if line.get_marker() not in ("None", None)]
        drawn.plt.close(drawn.figure)
        self.assertEqual(entries[1].get_text(),
                         "cut.txt: v0.04-51-g031ea20, 2 threads, 8 MB working memory"
                         " - PARTIAL report: 9 rows, run cut off")
        self.assertEqual(entries[1].get_color(), picture_style.PARTIAL_COLOUR)
        self.assertNotEqual(entries[0].get_color(), picture_style.PARTIAL_COLOUR)
        self.assertEqual([len(line.get_xdata()) for line in measured], [26] * 3 + [9] * 3)

    def test_overlay_from_the_command_line(self):
        with tempfile.TemporaryDirectory() as work:
            result = run_tool(["--limits", LIMITS, ONE_THREAD, "-", "-o", "o.svg"],
                              first_lines(FIRST_ROW + 12, TWO_THREADS_RUN), work)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(result.stderr.decode().endswith(
                "korvanta-plot: wrote o.svg (2 runs: 26 + 12 rows, 1 partial, 3 types)\n"))
            with open(os.path.join(work, "o.svg"), "rb") as handle:
                texts = svg_texts(handle.read())
        for expected in ["korvanta-cpu rooflines of 2 runs",
                         "report-1-thread.txt: v0.04-51-g031ea20, 1 thread, 8 MB working memory",
                         "standard input: v0.04-51-g031ea20, 2 threads, 8 MB working memory"
                         " - PARTIAL report: 12 rows, run cut off",
                         "single 402, FMA 399 GFLOPS", "L2 391 GB/s"]:
            self.assertIn(expected, texts)


class WarningsTest(unittest.TestCase):
    """Warnings where the picture would mislead, with limits only."""

    def test_working_array_against_the_last_level_cache(self):
        def one_l3_per_cpu(document):
            document["machine"]["caches"][2]["shared_by_cpus"] = 1

        def no_caches(document):
            document["machine"]["caches"] = []
        cases = [
            ("8 MB under a 32 MB L3", 8, None, True),
            ("120 MB: under 4 times", 120, None, True),
            ("128 MB: 4 times", 128, None, False),
            ("256 MB", 256, None, False),
            ("an L3 per CPU: 64 MB of L3 in all", 200, one_l3_per_cpu, True),
            ("cache sizes unknown", 8, no_caches, False),
            ("no working memory line", None, None, False),
        ]
        for name, megabytes, change, warned in cases:
            with self.subTest(name):
                run = report.parse_report(with_memory(TWO_THREADS_RUN, megabytes))
                notes = caveats.caveats([run], fixture_limits(change))
                about_array = [n for n in notes if "working array" in n]
                self.assertEqual(bool(about_array), warned, notes)
                if warned:
                    self.assertIn("the %d MB working array is under 4 times the" % megabytes,
                                  about_array[0])

    def test_rates_above_a_measured_ceiling(self):
        # The integer rates above 405 x 1.03 GIOPS: 481.78, 429.74, 422.56,
        # 419.43, 417.96; the float rates reach 382.76 and 379.20 GFLOPS; the
        # integer bandwidths up to 116.51 GB/sec pass 102 x 1.03 seven times.
        def bench(float_ceiling=None, memory_roof=None):
            def change(document):
                # An array large enough for memory: no warning about it here.
                document["array_bytes"] = 256 << 20
                if float_ceiling:
                    for key in limits.NON_FUSED_KEYS:
                        whole_team(document)["compute"]["float"][key]["best"] = float_ceiling
                if memory_roof:
                    document["memory_roof_bytes_per_s"] = memory_roof
            return change
        integer = "5 integer rates above the integer ceiling of 405 GIOPS (up to 1.19 times)"
        # Said once after the others: why integer rates pass their ceiling.
        credit = "integer rates count 2N+1 operations per element"
        cases = [
            ("the fixture", bench(),
             [integer, "7 bandwidths above the memory roof of 102 GB/s (up to 1.14 times)",
              credit]),
            ("a float ceiling 3.4 % under the best float rate", bench(370e9, 2e11),
             ["1 single precision rate above the single precision ceiling of 370 GFLOPS "
              "(up to 1.03 times)", integer, credit]),
            ("a float ceiling 2 % under it: noise", bench(375e9, 2e11), [integer, credit]),
            ("an integer ceiling above every integer rate",
             lambda d: (bench(None, 2e11)(d), whole_team(d)["compute"]["int32"][
                 "add_ops_per_s"].update(best=5e11)), []),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                run = report.parse_report(with_memory(TWO_THREADS_RUN, 256))
                notes = caveats.caveats([run], fixture_limits(change))
                self.assertEqual(len(notes), len(expected), notes)
                for note, start in zip(notes, expected):
                    self.assertTrue(note.startswith(start), (note, start))

    def test_the_limits_own_array(self):
        run = report.parse_report(with_memory(ONE_THREAD_RUN, 256))
        large = fixture_limits(lambda d: d.update(array_bytes=256 << 20))
        self.assertEqual(caveats.caveats([run], large), [])
        # The fixture's 64 MB array, as korvanta-bench's default on 2 threads:
        # its attainable times are not those of the run's 256 MB.
        self.assertEqual(caveats.caveats([run], fixture_limits()), [
            "korvanta-bench read memory on a 64 MB array, under 4 times the 32 MB "
            "last-level cache (L3) that the system reports (the limits file has no "
            "working-set sweep): the array is partly served by cache, so its memory roof "
            "is partly a cache rate",
            "attainable curve not drawn: korvanta-bench measured a 64 MB array, "
            "standard input has 256 MB"])

    def test_warnings_in_the_picture_and_on_standard_error(self):
        with tempfile.TemporaryDirectory() as work:
            result = run_tool(["--limits", LIMITS, ONE_THREAD, TWO_THREADS, "-o", "w.svg"],
                              "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(work, "w.svg"), "rb") as handle:
                texts = svg_texts(handle.read())
        lines = result.stderr.decode().splitlines()
        warnings = [line for line in lines if line.startswith("korvanta-plot: warning: ")]
        # The bench's 64 MB array, both runs' 8 MB arrays (one warning naming
        # both), the two-thread run's integer rates and bandwidths, why
        # integer rates can pass their ceiling, and why the attainable curve
        # of the 64 MB array is not drawn.
        self.assertEqual(len(warnings), 6, lines)
        self.assertIn("korvanta-plot: warning: report-1-thread.txt, report-2-threads.txt: "
                      "the 8 MB working array is under 4 times the 32 MB last-level cache (L3)",
                      "\n".join(warnings))
        notes = [text for text in texts if text.startswith("Note: ")]
        self.assertEqual(len(notes), 6, texts)
        for warning, note in zip(warnings, notes):
            self.assertTrue(warning.endswith(note[len("Note: "):]) or
                            note[len("Note: "):] in warning, (warning, note))

    def test_no_warnings_without_limits(self):
        with tempfile.TemporaryDirectory() as work:
            result = run_tool([TWO_THREADS, "-o", "w.svg"], "", work)
            self.assertEqual(result.stderr.decode(),
                             "korvanta-plot: wrote w.svg (26 rows, 3 types)\n")
            with open(os.path.join(work, "w.svg"), "rb") as handle:
                self.assertFalse([t for t in svg_texts(handle.read()) if t.startswith("Note")])


def strict_json(text):
    def refuse(name):
        raise AssertionError("%s in JSON" % name)
    return json.loads(text, parse_constant=refuse)


class JsonTest(unittest.TestCase):
    """--json: a report for scripts."""

    def test_structure_of_a_whole_report(self):
        with tempfile.TemporaryDirectory() as work:
            result = run_tool(["--json", "out.json", FIXTURE], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr.decode(),
                             "korvanta-plot: wrote out.json (26 rows, 3 types)\n")
            # No picture unless asked for.
            self.assertEqual(os.listdir(work), ["out.json"])
            document = strict_json(read_text(os.path.join(work, "out.json")))
        self.assertEqual(list(document), ["format", "source", "banner", "version", "preamble",
                                          "complete", "columns", "rows"])
        self.assertEqual(document["format"], "korvanta-plot report 1")
        self.assertEqual(document["source"], "report-smallest.txt")
        self.assertEqual(document["banner"], "korvanta-cpu (v0.04-1-gbf727a5)")
        self.assertEqual(document["version"], "v0.04-1-gbf727a5")
        self.assertEqual(document["preamble"],
                         {"memory_mb": 8, "memory_bytes": 8388608, "threads": 2})
        self.assertIs(document["complete"], True)
        keys = [column["key"] for column in document["columns"]]
        self.assertEqual(keys, ["compute_iters"] + [
            "%s_%s" % (kind, suffix) for kind in ("float", "double", "int32")
            for suffix in ("ops_per_byte", "time_ms", "giga_ops_per_s", "gb_per_s")])
        for column in document["columns"]:
            self.assertEqual(sorted(column), ["key", "title", "type", "unit"])
            self.assertTrue(column["unit"])
        titles = {c["key"]: (c["type"], c["title"], c["unit"]) for c in document["columns"]}
        self.assertEqual(titles["int32_giga_ops_per_s"],
                         ("int32", "GIOPS", "10^9 operations per second"))
        self.assertEqual(titles["double_time_ms"], ("double", "ex.time", "milliseconds"))
        self.assertEqual(titles["compute_iters"][:2], (None, "Compute iters"))

        rows = [dict(zip(keys, row)) for row in document["rows"]]
        self.assertEqual([row["compute_iters"] for row in rows], SWEEP)
        self.assertEqual(rows[SWEEP.index(16)], dict(zip(keys, [
            16, 8.25, 0.65, 106.31, 12.89, 4.125, 0.33, 105.5, 25.58, 8.25, 0.16, 443.63,
            53.77])))
        for row in rows:
            self.assertEqual(row["double_ops_per_byte"], (2 * row["compute_iters"] + 1) / 8)

    def test_partial_infinite_and_bare_reports(self):
        infinite = row_with(REAL_RUN, 2, {INT_TIME: "    0.00", INT_RATE: "     inf",
                                          INT_BW: "    inf"})
        text = report_json.report_json(report.parse_report(first_lines(FIRST_ROW + 5, infinite),
                                                           "cut.txt"))
        document = strict_json(text)
        self.assertIs(document["complete"], False)
        self.assertEqual([row[0] for row in document["rows"]], SWEEP[:5])
        self.assertEqual(document["rows"][2][10:], [0.0, None, None])
        self.assertEqual(document["source"], "cut.txt")

        bare = strict_json(report_json.report_json(report.parse_report(
            "".join(REAL_LINES[PREAMBLE_LINES:]))))
        self.assertEqual((bare["banner"], bare["version"], bare["preamble"]),
                         (None, None, {"memory_mb": None, "memory_bytes": None, "threads": None}))

    def test_columns_follow_the_report(self):
        moved = ColumnsTest.integer_group_first(REAL_RUN)
        document = strict_json(report_json.report_json(report.parse_report(moved)))
        self.assertEqual([c["key"] for c in document["columns"]][:3],
                         ["compute_iters", "int32_ops_per_byte", "int32_time_ms"])
        self.assertEqual(document["rows"][0][:5], [0, 0.25, 0.07, 29.54, 118.15])

    def test_help_names_every_key(self):
        help_text = subprocess.run([sys.executable, TOOL, "--help"], stdout=subprocess.PIPE,
                                   check=True).stdout.decode()
        document = report_json.report_document(report.parse_report(REAL_RUN))
        names = list(document) + list(document["preamble"]) + list(document["columns"][0])
        names += [c["key"].replace(c["type"], "<type>") for c in document["columns"][1:5]]
        for name in names:
            self.assertIn(name, help_text)

    def test_to_standard_output_and_with_a_picture(self):
        with tempfile.TemporaryDirectory() as work:
            result = run_tool(["--json", "-"], REAL_RUN, work, pipe=False)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(len(strict_json(result.stdout.decode())["rows"]), 26)
            self.assertEqual(os.listdir(work), [])
            result = run_tool(["--json", "r.json", "-o", "r.pdf", FIXTURE], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(sorted(os.listdir(work)), ["r.json", "r.pdf"])


class OutputTest(unittest.TestCase):
    """Outputs that cannot be written: one line, status 1, no partial file."""

    def check_unwritable(self, args, setup=None):
        with tempfile.TemporaryDirectory() as work:
            if setup:
                setup(work)
            before = files_under(work)
            result = run_tool(args + [FIXTURE], "", work)
            message = result.stderr.decode()
            self.assertEqual(result.returncode, 1, message)
            self.assertTrue(message.startswith("korvanta-plot: cannot write "), message)
            self.assertEqual(message.count("\n"), 1, message)
            self.assertEqual(files_under(work), before)
            return message

    def test_unwritable_outputs(self):
        def plain_file(work):
            with open(os.path.join(work, "plain"), "w") as handle:
                handle.write("a file, not a folder\n")

        def folder_in_the_way(work):
            os.mkdir(os.path.join(work, "taken.png"))

        def link_to_a_full_disk(work):
            os.symlink("/dev/full", os.path.join(work, "full.svg"))
        cases = [
            ("a missing folder", ["-o", "no-such-folder/r.png"], None, "No such file"),
            ("a path under a file", ["-o", "plain/r.png"], plain_file, "Not a directory"),
            ("a folder in the picture's place", ["-o", "taken.png"], folder_in_the_way,
             "Is a directory"),
            ("a full disk", ["-o", "full.svg"], link_to_a_full_disk, "No space left"),
            ("JSON to a full disk", ["--json", "/dev/full"], None, "No space left"),
            # sysfs takes no new files, even from root.
            ("no permission", ["-o", "/sys/korvanta-plot-test.png"], None, ""),
        ]
        for name, args, setup, reason in cases:
            with self.subTest(name):
                message = self.check_unwritable(args, setup)
                self.assertIn(reason, message)

    def test_a_read_only_folder(self):
        with tempfile.TemporaryDirectory() as work:
            folder = os.path.join(work, "read-only")
            os.mkdir(folder)
            os.chmod(folder, 0o555)
            try:
                if os.access(folder, os.W_OK):
                    self.skipTest("permissions do not stop this user (root)")
                result = run_tool(["-o", os.path.join(folder, "r.png"), FIXTURE], "", work)
                self.assertEqual(result.returncode, 1)
                self.assertIn("Permission denied", result.stderr.decode())
                self.assertEqual(os.listdir(folder), [])
            finally:
                os.chmod(folder, 0o755)

    def test_a_picture_replaces_the_old_one_whole(self):
        with tempfile.TemporaryDirectory() as work:
            old = os.path.join(work, "r.png")
            with open(old, "wb") as handle:
                handle.write(b"old picture")
            os.chmod(old, 0o640)
            os.symlink("r.png", os.path.join(work, "link.png"))
            for name in ("r.png", "link.png"):
                result = run_tool(["-o", name, FIXTURE], "", work)
                self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(sorted(os.listdir(work)), ["link.png", "r.png"])
            self.assertTrue(os.path.islink(os.path.join(work, "link.png")))
            self.assertEqual(stat.S_IMODE(os.stat(old).st_mode), 0o640)
            with open(old, "rb") as handle:
                self.assertEqual(png_size(handle.read()), (1200, 800))


    def test_a_write_cut_short_leaves_the_old_file(self):
        # A file size limit stops the write in the middle, as a full disk
        # would; permissions cannot, as root.
        with tempfile.TemporaryDirectory() as work:
            target = os.path.join(work, "r.svg")
            with open(target, "wb") as handle:
                handle.write(b"old picture")
            limit = resource.getrlimit(resource.RLIMIT_FSIZE)
            handler = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, limit[1]))
            try:
                with self.assertRaises(OSError):
                    output.write_whole(target, b"x" * 100000)
            finally:
                resource.setrlimit(resource.RLIMIT_FSIZE, limit)
                signal.signal(signal.SIGXFSZ, handler)
            self.assertEqual(os.listdir(work), ["r.svg"])
            with open(target, "rb") as handle:
                self.assertEqual(handle.read(), b"old picture")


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


# --- a user's points ----------------------------------------------------------

APP_POINTS = """\
# kernels of a program, measured with its profiler's counters
name, ops_per_byte, giga_ops_per_s, type

stencil-3d,  0.5, 21.4, double
  gemm-tile , 40 , 350 , float
histogram, 0.12, 3.1, INT32
spmv, 0.25, 9.5,
"""


def write_file(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "wb") as handle:
        handle.write(text.encode() if isinstance(text, str) else text)
    return path


class PointsTest(unittest.TestCase):
    """--points: a CSV file of the user's own kernels."""

    def test_a_points_file(self):
        read = points.parse_points(APP_POINTS)
        self.assertEqual([(p.name, p.ops_per_byte, p.rate, p.json_type, p.line) for p in read],
                         [("stencil-3d", 0.5, 21.4, "double", 4),
                          ("gemm-tile", 40.0, 350.0, "float", 5),
                          ("histogram", 0.12, 3.1, "int32", 6),
                          ("spmv", 0.25, 9.5, None, 7)])
        self.assertEqual([p.unit for p in read], ["GFLOPS", "GFLOPS", "GIOPS", "G ops/s"])
        # Columns in any order, no type column, a quoted name with a comma,
        # Windows line ends.
        other = points.parse_points('giga_ops_per_s,name,ops_per_byte\r\n'
                                    '12,"fft, radix 4",1.5\r\n')
        self.assertEqual([(p.name, p.ops_per_byte, p.rate, p.json_type) for p in other],
                         [("fft, radix 4", 1.5, 12.0, None)])

    def test_bad_rows_are_named_by_their_line(self):
        header = "name, ops_per_byte, giga_ops_per_s, type\n"
        good = "k, 1, 10, float\n"
        cases = [
            ("comments only", "# nothing\n\n", "no header line"),
            ("header only", "# a\n" + header, "no points after the header"),
            ("a header without the rate", "name, ops_per_byte\nk, 1\n",
             "line 1: the header has no giga_ops_per_s column"),
            ("an unknown column", "# a\nname, ops_per_byte, giga_ops_per_s, flops\n",
             "line 2: unknown column 'flops'"),
            ("a column twice", "name, name, ops_per_byte, giga_ops_per_s\n",
             "line 1: column 'name' twice"),
            ("a field missing", header + good + "k2, 1, float\n",
             "line 3: 3 fields, the header has 4"),
            ("a field too many", header + "k2, 1, 2, float, 7\n",
             "line 2: 5 fields, the header has 4"),
            ("text for a number", header + good + "k2, abc, 10, float\n",
             "line 3: ops_per_byte 'abc' is not a number"),
            ("an empty rate", header + "k2, 1, , float\n", "line 2: giga_ops_per_s is empty"),
            ("zero", header + "k2, 0, 10,\n", "line 2: ops_per_byte '0' is not a finite "
                                               "positive number"),
            ("negative", header + "k2, 1, -3,\n", "line 2: giga_ops_per_s '-3' is not a "
                                                  "finite positive number"),
            ("infinite", header + "k2, inf, 3,\n", "'inf' is not a finite positive number"),
            ("nan", header + "k2, 1, nan,\n", "'nan' is not a finite positive number"),
            ("an empty name", header + good + " , 1, 10, float\n", "line 3: the name is empty"),
            ("an unknown type", header + "k2, 1, 10, half\n",
             "line 2: type 'half' is not float, double or int32"),
            ("a name twice", header + good + "# again\nk, 2, 20,\n",
             "line 4: the name 'k' is on line 2 already"),
        ]
        for name, text, reason in cases:
            with self.subTest(name):
                with self.assertRaises(points.PointsError) as caught:
                    points.parse_points(text)
                self.assertIn(reason, str(caught.exception))

    def test_a_bad_points_file_is_refused_before_anything_is_read(self):
        with tempfile.TemporaryDirectory() as work:
            write_file(work, "app.csv", APP_POINTS + "fft, 2, x\n")
            write_file(work, "bytes.csv", b"name,ops_per_byte,giga_ops_per_s\nk,1,2\n"
                                          b"\xff\xfe,1,2\n")
            for args, reason in ((["--points", "app.csv"], "korvanta-plot: app.csv: line 8: "
                                                           "3 fields, the header has 4\n"),
                                 (["--points", "bytes.csv"], "korvanta-plot: bytes.csv: "
                                                             "line 3: not UTF-8 text\n"),
                                 (["--points", "none.csv"], "korvanta-plot: cannot read "
                                                            "none.csv: No such file")):
                with self.subTest(args=args):
                    # From a pipe: no row is shown before the refusal.
                    result = run_tool(args + ["-o", "r.svg"], REAL_RUN, work)
                    self.assertEqual(result.returncode, 2)
                    self.assertTrue(result.stderr.decode().startswith(reason),
                                    result.stderr.decode())
                    self.assertEqual(result.stderr.count(b"\n"), 1)
                    self.assertEqual(sorted(os.listdir(work)), ["app.csv", "bytes.csv"])

    def test_what_bounds_a_point(self):
        # The fixture: memory roof 102 GB/s; single 402 and FMA 399, double
        # 201 and FMA 200 GFLOPS, integer 405 GIOPS.
        Point = points.Point
        cases = [
            (Point("mem", 0.5, 21.4, "double", 1), "memory", 51.0, "42 % of memory (102 GB/s)"),
            (Point("fp32", 40, 350, "float", 1), "single", 402.0,
             "87 % of the single peak (402 GFLOPS)"),
            (Point("fp64", 40, 150, "double", 1), "double", 201.0,
             "75 % of the double peak (201 GFLOPS)"),
            # Without a type: the highest ceiling of any type.
            (Point("any", 100, 300, None, 1), "integer", 405.0,
             "74 % of the integer peak (405 GIOPS)"),
            (Point("tiny", 0.01, 0.005, None, 1), "memory", 1.02, "0.49 % of memory (102 GB/s)"),
            (Point("above", 1, 107.1, "int32", 1), "memory", 102.0,
             "105 % of memory (102 GB/s)"),
        ]
        machine = fixture_limits()
        for point, name, rate, text in cases:
            with self.subTest(point.name):
                found = point_bounds.bound_of(point, machine)
                self.assertEqual((found.name, round(found.rate, 6)), (name, rate))
                self.assertEqual(point_bounds.share_text(point, machine), text)
        # Without a memory roof the memory read is the bandwidth; the FMA peak
        # counts where it is the highest.
        def change(document):
            document["memory_roof_bytes_per_s"] = None
            whole_team(document)["compute"]["float"]["fma_flops_per_s"]["best"] = 8e11
        other = fixture_limits(change)
        self.assertEqual(point_bounds.share_text(Point("m", 0.5, 24.5, "float", 1), other),
                         "50 % of memory (98.0 GB/s)")
        self.assertEqual(point_bounds.share_text(Point("f", 100, 400, "float", 1), other),
                         "50 % of the single FMA peak (800 GFLOPS)")

    def test_points_drawn_with_their_names_and_bounds(self):
        with tempfile.TemporaryDirectory() as work:
            write_file(work, "app.csv", APP_POINTS)
            result = run_tool(["--limits", LIMITS, TWO_THREADS, "--points", "app.csv",
                               "-o", "p.svg"], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertTrue(result.stderr.decode().endswith(
                "wrote p.svg (26 rows, 3 types, 4 points)\n"))
            with open(os.path.join(work, "p.svg"), "rb") as handle:
                texts = svg_texts(handle.read())
            for expected in [
                    "stencil-3d: 42 % of memory", "gemm-tile: 87 % of the single peak",
                    "histogram: 25 % of memory", "spmv: 37 % of memory",
                    "stencil-3d (double): 0.5 ops/byte, 21.4 GFLOPS; 42 % of memory (102 GB/s)",
                    "spmv: 0.25 ops/byte, 9.50 G ops/s; 37 % of memory (102 GB/s)"]:
                self.assertIn(expected, texts)
            # Without limits: the names, and the values in the legend.
            result = run_tool([TWO_THREADS, "--points", "app.csv", "-o", "q.svg"], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(work, "q.svg"), "rb") as handle:
                texts = svg_texts(handle.read())
            for expected in ["stencil-3d", "gemm-tile", "histogram", "spmv",
                             "histogram (int32): 0.12 ops/byte, 3.10 GIOPS"]:
                self.assertIn(expected, texts)
            self.assertFalse([t for t in texts if " % of " in t], texts)

    def test_labels_keep_clear_of_the_points(self):
        drawn = picture.draw([report.parse_report(TWO_THREADS_RUN)], fixture_limits(), [],
                             points.parse_points(APP_POINTS))
        label_layout.place_labels(drawn.figure, drawn.axes, drawn.labels, drawn.data_paths())
        renderer = drawn.figure.canvas.get_renderer()
        stars = drawn.axes.transData.transform(
            [(p.ops_per_byte, p.rate) for p in drawn.points])
        shapes = {label.text.get_text(): label_layout.corners(label.text, renderer)
                  for label in drawn.labels}
        drawn.plt.close(drawn.figure)
        self.assertEqual(len(stars), 4)
        for text, shape in shapes.items():
            with self.subTest(text):
                self.assertFalse(label_layout._covers(shape, stars))


# --- several machines ---------------------------------------------------------

def machine_document(cpu, simd, scale):
    """The fixture as another machine's: its processor and SIMD target, its
    compute rates scaled."""
    document = limits_document()
    document["machine"]["cpu_model"] = cpu
    document["machine"]["simd_target"] = simd
    for team in document["teams"]:
        for rates in team["compute"].values():
            for spread in rates.values():
                for key in ("best", "median", "worst"):
                    spread[key] *= scale
    return document


def same_peak_document():
    """Single, single FMA and integer at one peak, double and its FMA at
    another: the case where labels used to drift to other lines."""
    document = limits_document()
    document["machine"]["cpu_model"] = "AMD EPYC 9B45 128-Core Processor"
    compute = whole_team(document)["compute"]
    rates = {("float", "add_ops_per_s"): 466e9, ("float", "mix_ops_per_s"): 460e9,
             ("float", "multiply_ops_per_s"): 233e9, ("float", "fma_flops_per_s"): 465e9,
             ("double", "add_ops_per_s"): 234e9, ("double", "mix_ops_per_s"): 230e9,
             ("double", "multiply_ops_per_s"): 117e9, ("double", "fma_flops_per_s"): 233e9,
             ("int32", "add_ops_per_s"): 466e9, ("int32", "mix_ops_per_s"): 230e9,
             ("int32", "multiply_ops_per_s"): 117e9}
    for (json_type, key), rate in rates.items():
        compute[json_type][key] = {"best": rate, "median": rate * 0.98, "worst": rate * 0.95}
    return document


class MachinesTest(unittest.TestCase):
    """--limits once per report: each machine's ceilings in its run's colour."""

    def test_two_machines_their_runs_and_the_points(self):
        with tempfile.TemporaryDirectory() as work:
            write_file(work, "a.json", json.dumps(machine_document(
                "Intel(R) Xeon(R) Platinum 8480+", "AVX2", 0.55)))
            write_file(work, "b.json", json.dumps(same_peak_document()))
            write_file(work, "a.txt", ONE_THREAD_RUN)
            write_file(work, "b.txt", TWO_THREADS_RUN)
            write_file(work, "app.csv", APP_POINTS)
            result = run_tool(["--limits", "a.json", "--limits", "b.json", "a.txt", "b.txt",
                               "--points", "app.csv", "-o", "x.svg"], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(work, "x.svg"), "rb") as handle:
                texts = svg_texts(handle.read())
        for expected in [
                "a.txt: v0.04-51-g031ea20, 1 thread, 8 MB working memory",
                "    ceilings: korvanta-bench v0.04-58-g5e21c0d on Intel(R) Xeon(R) Platinum "
                "8480+, AVX2, 2 threads",
                "b.txt: v0.04-51-g031ea20, 2 threads, 8 MB working memory",
                "    ceilings: korvanta-bench v0.04-58-g5e21c0d on AMD EPYC 9B45 128-Core "
                "Processor, AVX-512, 2 threads",
                "ceilings of 2 machines measured by korvanta-bench, each in its run's colour",
                # Each machine's ceilings.
                "single 221, FMA 219 GFLOPS", "single 466, FMA 465 GFLOPS; integer 466 GIOPS",
                "stencil-3d", "gemm-tile", "histogram", "spmv",
                "stencil-3d (double): 0.5 ops/byte, 21.4 GFLOPS; a.txt: 42 % of memory "
                "(102 GB/s); b.txt: 42 % of memory (102 GB/s)"]:
            self.assertIn(expected, texts)
        # Both machines read L1 at 762 GB/s: their lines meet, one label for both.
        self.assertEqual(texts.count("L1 762 GB/s"), 1)

    def test_each_machine_in_its_runs_colour(self):
        runs = [report.parse_report(ONE_THREAD_RUN, "a.txt"),
                report.parse_report(TWO_THREADS_RUN, "b.txt")]
        machines = [limits.limits_from_document(machine_document("A", "AVX2", 0.5), "a.json"),
                    limits.limits_from_document(same_peak_document(), "b.json")]
        drawn = picture.draw(runs, machines, [])
        flat = {}
        for line in drawn.axes.lines:
            ys = line.get_ydata()
            if len(ys) == 2 and ys[0] == ys[1] and line.get_marker() in ("None", None, ""):
                flat.setdefault(round(ys[0], 3), set()).add(line.get_color())
        drawn.plt.close(drawn.figure)
        blue, red = picture_style.RUN_COLOURS[:2]
        # a: single 201 and FMA 199.5 meet integer 202.5, drawn at 202.5.
        self.assertEqual(flat[202.5], {blue})
        self.assertEqual(flat[100.5], {blue})          # a: double 100.5, FMA 100
        self.assertEqual(flat[466.0], {red})           # b: single, FMA, integer
        self.assertEqual(flat[234.0], {red})           # b: double and its FMA

    def test_pairing_refused_when_the_counts_differ(self):
        cases = [
            (["--limits", LIMITS, "--limits", LIMITS, FIXTURE, FIXTURE, FIXTURE],
             "--limits given 2 times for 3 reports: give one for all, or one per report "
             "in their order"),
            (["--label", "one", FIXTURE, FIXTURE],
             "--label given 1 time for 2 reports: give one per report, in their order"),
            (["--label", "a", "--label", "b", FIXTURE], "--label given 2 times for 1 report"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                with tempfile.TemporaryDirectory() as work:
                    result = run_tool(args + ["-o", "r.png"], "", work)
                    self.assertEqual(result.returncode, 2)
                    self.assertTrue(result.stderr.decode().startswith(
                        "korvanta-plot: " + reason), result.stderr.decode())
                    self.assertEqual(os.listdir(work), [])
        # One --limits for every report, as before.
        with tempfile.TemporaryDirectory() as work:
            result = run_tool(["--limits", LIMITS, ONE_THREAD, TWO_THREADS, "-o", "r.png"],
                              "", work)
            self.assertEqual(result.returncode, 0, result.stderr)

    def test_legend_names(self):
        cases = [
            # (files as named, --label values, legend names)
            (["a/run.txt", "b/run.txt"], None, ["a/run.txt", "b/run.txt"]),
            (["run.txt", "./run.txt"], None, ["run.txt (1)", "run.txt (2)"]),
            (["one.txt", "x/one.txt", "two.txt"], None, ["one.txt", "x/one.txt", "two.txt"]),
            (["a/run.txt", "b/run.txt"], ["before", "after"], ["before", "after"]),
            (["-", "run.txt"], None, ["standard input", "run.txt"]),
        ]
        for names, labels, expected in cases:
            with self.subTest(names=names, labels=labels):
                self.assertEqual(cli.unique_labels(names, labels or [None] * len(names)),
                                 expected)
        with tempfile.TemporaryDirectory() as work:
            for folder in ("a", "b"):
                os.mkdir(os.path.join(work, folder))
                write_file(work, folder + "/run.txt", TWO_THREADS_RUN)
            result = run_tool(["a/run.txt", "b/run.txt", "-o", "l.svg"], "", work)
            with open(os.path.join(work, "l.svg"), "rb") as handle:
                texts = svg_texts(handle.read())
            result = run_tool(["a/run.txt", "b/run.txt", "--label", "AVX-512", "--label",
                               "AVX2", "-o", "m.svg"], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(work, "m.svg"), "rb") as handle:
                labelled = svg_texts(handle.read())
        self.assertIn("a/run.txt: v0.04-51-g031ea20, 2 threads, 8 MB working memory", texts)
        self.assertIn("b/run.txt: v0.04-51-g031ea20, 2 threads, 8 MB working memory", texts)
        self.assertIn("AVX2: v0.04-51-g031ea20, 2 threads, 8 MB working memory", labelled)
        self.assertIn("AVX-512: 117 GB/s", labelled)


# --- labels that stay on their lines ------------------------------------------

def member(name, value, unit="GFLOPS", figure="", order=0, colour="c"):
    return ceiling_lines.Member(name, figure, value, unit, colour, "non-fused", order)


class SharedLabelsTest(unittest.TestCase):
    """Limits within 1 % share a label; every label stands by its own line."""

    def test_shared_labels(self):
        cases = [
            ("one peak for three",
             [member("single", 466, order=(0, False)), member("single", 465, figure="FMA",
                                                              order=(0, True)),
              member("integer", 466, "GIOPS", order=(2, False)),
              member("double", 234, order=(1, False)),
              member("double", 233, figure="FMA", order=(1, True))],
             ["double 234, FMA 233 GFLOPS", "single 466, FMA 465 GFLOPS; integer 466 GIOPS"]),
            ("1.5 % apart: two labels",
             [member("single", 399, figure="FMA", order=(0, True)),
              member("single", 402, order=(0, False)),
              member("integer", 405, "GIOPS", order=(2, False))],
             ["single 402, FMA 399 GFLOPS", "integer 405 GIOPS"]),
            ("two types of one unit",
             [member("single", 200, order=(0, False)), member("double", 201, order=(1, False))],
             ["single 200, double 201 GFLOPS"]),
            ("the memory read under the roof",
             [member("memory roof", 102, "GB/s", order=(0, 0)),
              member("memory", 101.2, "GB/s", order=(1, -101.2)),
              member("L3", 195, "GB/s", order=(1, -195))],
             ["memory roof 102, memory 101 GB/s", "L3 195 GB/s"]),
        ]
        for name, members, expected in cases:
            with self.subTest(name):
                self.assertEqual([g.label() for g in ceiling_lines.share_labels(members, 0)],
                                 expected)

    def check_labels_on_their_lines(self, drawn):
        """Every line's label next to its own line, inside its span, none
        covering another; returns the labels' texts."""
        label_layout.place_labels(drawn.figure, drawn.axes, drawn.labels, drawn.data_paths())
        renderer = drawn.figure.canvas.get_renderer()
        shapes = []
        for label in drawn.labels:
            x, y = label.text.get_position()
            with self.subTest(label=label.text.get_text()):
                if label.kind == "horizontal":
                    height = y / label.value
                elif label.kind == "diagonal":
                    height = y / (label.value * x)
                else:
                    continue
                # Just above or just below its line: a few pixels away.
                self.assertTrue(any(abs(height - lift) < 1e-9 for lift in
                                    (limit_lines.LABEL_LIFT, 1 / limit_lines.LABEL_LIFT)), height)
                shape = label_layout.corners(label.text, renderer)
                start, end = drawn.axes.transData.transform(
                    [(label.span[0], 1.0), (label.span[1], 1.0)])[:, 0]
                self.assertTrue(all(start - 3 <= cx <= end + 3 for cx, _ in shape))
                shapes.append(shape)
        for i, first in enumerate(shapes):
            for second in shapes[i + 1:]:
                self.assertTrue(label_layout.separated(first, second))
        return [label.text.get_text() for label in drawn.labels]

    def test_labels_of_one_peak_stay_on_their_lines(self):
        machine = limits.limits_from_document(same_peak_document(), "b.json")
        for runs in ([TWO_THREADS_RUN], [ONE_THREAD_RUN, TWO_THREADS_RUN]):
            with self.subTest(runs=len(runs)):
                drawn = picture.draw([report.parse_report(text) for text in runs], machine, [],
                                     points.parse_points(APP_POINTS))
                texts = self.check_labels_on_their_lines(drawn)
                drawn.plt.close(drawn.figure)
                self.assertEqual(texts.count("single 466, FMA 465 GFLOPS; integer 466 GIOPS"), 1)
                self.assertEqual(texts.count("double 234, FMA 233 GFLOPS"), 1)

    def test_labels_of_two_machines_stay_on_their_lines(self):
        runs = [report.parse_report(ONE_THREAD_RUN, "a.txt"),
                report.parse_report(TWO_THREADS_RUN, "b.txt")]
        machines = [limits.limits_from_document(machine_document("A", "AVX2", 0.55), "a.json"),
                    limits.limits_from_document(same_peak_document(), "b.json")]
        drawn = picture.draw(runs, machines, [], points.parse_points(APP_POINTS))
        self.check_labels_on_their_lines(drawn)
        drawn.plt.close(drawn.figure)

    def test_lines_that_meet_are_drawn_in_turns(self):
        # One machine: single and integer share a line; drawn in turns of
        # their colours, dashes one after the other.
        machine = limits.limits_from_document(same_peak_document(), "b.json")
        drawn, _, _, keys = drawn_texts([report.parse_report(TWO_THREADS_RUN)], machine)
        at_peak = [line for line in drawn.axes.lines if list(line.get_ydata()) == [466.0, 466.0]]
        styles = [(line.get_color(), line.get_linestyle()) for line in at_peak]
        dashes = [line._dash_pattern for line in at_peak]
        drawn.plt.close(drawn.figure)
        self.assertEqual([colour for colour, _ in styles],
                         [element_types.BY_KEY["single"].colour,
                          element_types.BY_KEY["integer"].colour])
        (offset_a, (on_a, off_a)), (offset_b, (on_b, off_b)) = dashes
        self.assertEqual((on_a, off_a), (on_b, off_b))
        self.assertAlmostEqual(abs(offset_a - offset_b), on_a)
        self.assertIn("limits that meet: one line in turns of their colours; labels name each",
                      keys)
        # Only ceilings of one colour meet (single and its FMA peak): no line
        # in turns; none meet: no such key.
        integer_apart = fixture_limits(lambda d: whole_team(d)["compute"]["int32"][
            "add_ops_per_s"].update(best=6e11))
        drawn, _, _, keys = drawn_texts([report.parse_report(TWO_THREADS_RUN)], integer_apart)
        drawn.plt.close(drawn.figure)
        self.assertEqual([k for k in keys if "meet" in k],
                         ["limits that meet: one line; labels name each"])

        def all_apart(document):
            whole_team(document)["compute"]["int32"]["add_ops_per_s"].update(best=6e11)
            for json_type in ("float", "double"):
                whole_team(document)["compute"][json_type]["fma_flops_per_s"]["best"] *= 1.2
        drawn, _, _, keys = drawn_texts([report.parse_report(TWO_THREADS_RUN)],
                                        fixture_limits(all_apart))
        drawn.plt.close(drawn.figure)
        self.assertFalse([k for k in keys if "meet" in k], keys)

    def test_in_turns_dashes(self):
        self.assertEqual(ceiling_lines.in_turns(["a"], 5.0), [("a", (0.0, (5.0, 0.0)))])
        self.assertEqual(ceiling_lines.in_turns(["a", "b", "c"], 4.0),
                         [("a", (0.0, (4.0, 8.0))), ("b", (8.0, (4.0, 8.0))),
                          ("c", (4.0, (4.0, 8.0)))])


# --- disturbed limits ---------------------------------------------------------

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


# --- spreads over several sweeps ----------------------------------------------

def three_sweeps_document():
    with open(THREE_SWEEPS, encoding="utf-8") as handle:
        return json.load(handle)


def one_sweep(document):
    """The document as a run of one sweep: samples of one, no spread."""
    document["repeats"] = 1
    for cell in document["cells"]:
        rate = cell["rate_ops_per_s"]
        cell["samples"] = {key: values[1:2] for key, values in cell["samples"].items()}
        cell["rate_spread"] = {"best": rate, "median": rate, "worst": rate,
                               "relative_iqr": 0}
    return document


def spread_bars(drawn):
    """{(intensity, low, high)} of the error bars drawn."""
    found = set()
    for container in drawn.axes.containers:
        for collection in container.lines[2]:
            for segment in collection.get_segments():
                (x, low), (_, high) = segment
                found.add((round(x, 6), round(low, 6), round(high, 6)))
    return found


class SpreadTest(unittest.TestCase):
    """A korvanta-bench document as a run: medians, and bars from the worst
    to the best sweep."""

    def test_cells_at_their_median_with_their_spread(self):
        run = bench_report.report_from_bench(three_sweeps_document(), "bench.json")
        self.assertEqual((run.sweeps, run.memory_mb, run.threads, run.version, run.complete),
                         (3, 256, 2, "v0.04-160-g1a2b3c4", True))
        self.assertEqual(run.iters, [0, 4, 16, 64, 512])
        self.assertEqual(run.setup_text(), "2 threads, 256 MB working memory, median of 3 sweeps")
        by_key = series(run)
        self.assertEqual([s.key for s in run.series], ["single", "double", "integer"])
        cells = {(c["type"], c["compute_iters"]): c for c in three_sweeps_document()["cells"]}
        for s in run.series:
            for index, iters in enumerate(s.iters):
                cell = cells[(s.json_name, iters)]
                spread = cell["rate_spread"]
                with self.subTest(type=s.json_name, iters=iters):
                    self.assertEqual(s.intensity[index], cell["ops_per_byte"])
                    self.assertAlmostEqual(s.rate[index], spread["median"] / 1e9)
                    self.assertAlmostEqual(s.worst[index], spread["worst"] / 1e9)
                    self.assertAlmostEqual(s.best[index], spread["best"] / 1e9)
                    self.assertAlmostEqual(s.bandwidth[index] * s.intensity[index],
                                           s.rate[index])
        self.assertEqual(by_key["single"].unstable, [False, True, False, False, False])

    def test_bars_from_worst_to_best(self):
        run = bench_report.report_from_bench(three_sweeps_document(), "bench.json")
        drawn, _, legend, _ = drawn_texts([run], None)
        bars = spread_bars(drawn)
        drawn.plt.close(drawn.figure)
        expected = {(round(x, 6), round(low, 6), round(high, 6))
                    for s in run.series for x, _, low, high in s.spreads()}
        self.assertEqual(len(expected), 15)
        self.assertEqual(bars, expected)
        for name in ("single precision", "double precision", "integer"):
            self.assertIn(name + ", median of 3 sweeps", legend)
        self.assertEqual(legend[-1], "worst to best of 3 sweeps")

    def test_one_sweep_has_no_bars(self):
        old = three_sweeps_document()
        # A document from before repeats: none of the new keys.
        del old["repeats"], old["sweeps"]
        for cell in old["cells"]:
            for key in ("samples", "rate_spread", "executions_seconds", "unstable"):
                del cell[key]
        for name, document in (("one sweep", one_sweep(three_sweeps_document())),
                               ("no repeats known", old)):
            with self.subTest(name):
                run = bench_report.report_from_bench(document, "bench.json")
                self.assertEqual(run.sweeps, 1)
                drawn, _, legend, _ = drawn_texts([run], fixture_limits())
                bars = spread_bars(drawn)
                drawn.plt.close(drawn.figure)
                self.assertEqual(bars, set())
                self.assertIn("single precision, measured", legend)
                self.assertFalse([entry for entry in legend if "sweeps" in entry])

    def test_documents_as_inputs(self):
        with tempfile.TemporaryDirectory() as work:
            # Named, from a pipe, as limits and run at once, overlaid with a report.
            for args, stdin_text, summary in (
                    ([THREE_SWEEPS], "", "5 rows, 3 types"),
                    (["-"], read_text(THREE_SWEEPS), "5 rows, 3 types"),
                    (["--limits", THREE_SWEEPS, THREE_SWEEPS], "", "5 rows, 3 types"),
                    ([THREE_SWEEPS, TWO_THREADS], "", "2 runs: 5 + 26 rows, 3 types")):
                with self.subTest(args=args):
                    result = run_tool(args + ["-o", "s.svg"], stdin_text, work)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertTrue(result.stderr.decode().endswith(
                        "wrote s.svg (%s)\n" % summary), result.stderr.decode())
                    with open(os.path.join(work, "s.svg"), "rb") as handle:
                        texts = svg_texts(handle.read())
                    self.assertIn("worst to best of 3 sweeps", texts)
            # Of the last picture's two runs, the document's.
            unstable = ("1 of 15 cells unstable by korvanta-bench's measure (float at 4 "
                        "iterations): their sweeps or executions spread beyond its threshold")
            self.assertIn("korvanta-plot: warning: bench-3-sweeps.json: " + unstable,
                          result.stderr.decode())

    def test_documents_that_are_no_run(self):
        own = report_json.report_json(report.parse_report(REAL_RUN))
        no_cells = three_sweeps_document()
        no_cells["cells"] = []
        cases = [
            ("korvanta-plot's JSON", own, "format is \"korvanta-plot report 1\""),
            ("no cells", json.dumps(no_cells), "cells is empty"),
            ("not JSON", "{ not json", "not JSON"),
        ]
        for name, text, reason in cases:
            with self.subTest(name):
                with tempfile.TemporaryDirectory() as work:
                    write_file(work, "in.json", text)
                    result = run_tool(["in.json", "-o", "r.svg"], "", work)
                    self.assertEqual(result.returncode, 2)
                    message = result.stderr.decode()
                    self.assertTrue(message.startswith(
                        "korvanta-plot: in.json: not a korvanta-cpu report or korvanta-bench "
                        "--json document: "), message)
                    self.assertIn(reason, message)
                    self.assertEqual(os.listdir(work), ["in.json"])
        with tempfile.TemporaryDirectory() as work:
            result = run_tool(["--json", "out.json", THREE_SWEEPS], "", work)
            self.assertEqual(result.returncode, 2)
            self.assertIn("bench-3-sweeps.json is a korvanta-bench document, JSON already",
                          result.stderr.decode())
            self.assertEqual(os.listdir(work), [])


# --- the attainable curve -----------------------------------------------------

def eight_megabytes(document):
    """The fixture as if korvanta-bench had measured the reports' 8 MB array."""
    document["array_bytes"] = 8 << 20
    for cell in document["cells"]:
        cell["attainable_seconds"] /= 8


class AttainableTest(unittest.TestCase):
    """Per type, the rate of each cell at the bound of its exact work."""

    def test_the_curve_of_the_cells(self):
        machine = fixture_limits(eight_megabytes)
        found = attainable.curves(machine)
        self.assertEqual(sorted(found), ["double", "float", "int32"])
        self.assertEqual(len(found["float"]), 26)
        # float at 0 iterations: 0.25 ops per byte of 8 MiB in 0.0006579 / 8 s.
        x, rate = found["float"][0]
        self.assertEqual(x, 0.25)
        self.assertAlmostEqual(rate, 0.25 * (8 << 20) / (0.0006579 / 8) / 1e9)
        self.assertEqual([x for x, _ in found["double"]],
                         sorted(c.ops_per_byte for c in machine.cells
                                if c.json_type == "double"))

    def test_drawn_under_the_roof_with_a_legend_entry(self):
        with tempfile.TemporaryDirectory() as work:
            document = limits_document()
            eight_megabytes(document)
            write_file(work, "bench.json", json.dumps(document))
            result = run_tool(["--limits", "bench.json", TWO_THREADS, "-o", "a.svg"], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertNotIn("attainable curve not drawn", result.stderr.decode())
            with open(os.path.join(work, "a.svg"), "rb") as handle:
                texts = svg_texts(handle.read())
        for name in ("single precision", "double precision", "integer"):
            self.assertIn("%s attainable (bound of its exact work)" % name, texts)
        machine = fixture_limits(eight_megabytes)
        drawn = picture.draw([report.parse_report(TWO_THREADS_RUN)], machine, [])
        curves = attainable.curves(machine)
        drawn_lines = [(list(line.get_xdata()), list(line.get_ydata()), line.get_linewidth())
                       for line in drawn.axes.lines]
        drawn.plt.close(drawn.figure)
        for json_type, points_of_type in curves.items():
            with self.subTest(json_type):
                self.assertIn(([x for x, _ in points_of_type], [y for _, y in points_of_type],
                               limit_lines.ATTAINABLE_WIDTH), drawn_lines)

    def test_why_a_curve_is_not_drawn(self):
        def no_cells(document):
            del document["cells"]

        def no_times(document):
            for cell in document["cells"]:
                cell["attainable_seconds"] = None
        cases = [
            ("another array", TWO_THREADS_RUN, None,
             "attainable curve not drawn: korvanta-bench measured a 64 MB array, "
             "standard input has 8 MB"),
            ("no working memory line", with_memory(TWO_THREADS_RUN, None), eight_megabytes,
             "attainable curve not drawn: standard input does not give its working memory"),
            ("no cells", TWO_THREADS_RUN, no_cells,
             "attainable curve not drawn: the limits file has no cells"),
            ("no attainable times", TWO_THREADS_RUN, no_times,
             "attainable curve not drawn: the limits file has no attainable times"),
            ("the same array", TWO_THREADS_RUN, eight_megabytes, None),
        ]
        for name, text, change, note in cases:
            with self.subTest(name):
                machine = fixture_limits(change)
                notes = [n for n in caveats.caveats([report.parse_report(text)], machine)
                         if "attainable" in n]
                self.assertEqual(notes, [note] if note else [])
                drawn, _, _, keys = drawn_texts([report.parse_report(text)], machine)
                drawn.plt.close(drawn.figure)
                self.assertEqual(bool([k for k in keys if "attainable" in k]), note is None)


if __name__ == "__main__":
    unittest.main()
