"""Tests of tools/korvanta-plot: reading reports, refusing bad input, drawing.

report-smallest.txt is the output of a real run, `korvanta-cpu 1`.
Run with the interpreter that has matplotlib (/usr/bin/python3 on Debian).
"""

import importlib.machinery
import importlib.util
import math
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.environ.get("KORVANTA_PLOT",
                      os.path.join(HERE, "..", "..", "tools", "korvanta-plot"))
FIXTURE = os.path.join(HERE, "report-smallest.txt")

SWEEP = [0, 1, 2, 3, 4, 6, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80,
         104, 120, 128, 160, 192, 256, 320, 512]
PREAMBLE_LINES = 4      # banner, hint, working memory, threads
HEADER_LINES = 3


def load_tool():
    loader = importlib.machinery.SourceFileLoader("korvanta_plot", TOOL)
    spec = importlib.util.spec_from_loader("korvanta_plot", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


plot = load_tool()

with open(FIXTURE, encoding="ascii") as handle:
    REAL_RUN = handle.read()
REAL_LINES = REAL_RUN.splitlines(keepends=True)
FIRST_ROW = PREAMBLE_LINES + HEADER_LINES


def first_lines(count):
    return "".join(REAL_LINES[:count])


def series(report):
    return {s.key: s for s in report.series}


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


class RealRunTest(unittest.TestCase):
    """The report of a real run, whole and cut off."""

    def test_whole_report(self):
        report = plot.parse_report(REAL_RUN)
        self.assertTrue(report.complete)
        self.assertEqual(report.version, "v0.04-1-gbf727a5")
        self.assertEqual(report.threads, 2)
        self.assertEqual(report.memory_mb, 8)
        self.assertEqual(report.iters, SWEEP)
        self.assertEqual([(s.key, s.rate_unit) for s in report.series],
                         [("single", "GFLOPS"), ("double", "GFLOPS"), ("integer", "GIOPS")])

        # The row for 16 of the fixture, each group's columns in its own series:
        #  16,  8.250, 0.65, 106.31, 12.89,  4.125, 0.33, 105.50, 25.58,  8.250, 0.16, 443.63, 53.77
        at = SWEEP.index(16)
        got = {s.key: (s.intensity[at], s.rate[at], s.bandwidth[at]) for s in report.series}
        self.assertEqual(got, {"single": (8.25, 106.31, 12.89),
                               "double": (4.125, 105.50, 25.58),
                               "integer": (8.25, 443.63, 53.77)})

        # Intensities follow from the iteration count alone.
        by_key = series(report)
        for index, iters in enumerate(SWEEP):
            self.assertAlmostEqual(by_key["single"].intensity[index], (2 * iters + 1) / 4, 3)
            self.assertAlmostEqual(by_key["double"].intensity[index], (2 * iters + 1) / 8, 3)
            self.assertEqual(by_key["integer"].intensity[index], by_key["single"].intensity[index])

    def test_roofs_are_the_best_values_seen(self):
        bandwidth, roofs = plot.roofs(plot.parse_report(REAL_RUN))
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
                report = plot.parse_report(text)
                self.assertFalse(report.complete)
                self.assertEqual(report.iters, SWEEP[:rows])
                self.assertTrue(all(len(s.rate) == rows for s in report.series))
                self.assertIn("PARTIAL report: %d row" % rows, plot.title_of(report)[1])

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
                report = plot.parse_report(text)
                self.assertTrue(report.complete)
                self.assertEqual(report.iters, SWEEP)
        self.assertEqual(plot.parse_report(csv_only).version, None)

    def test_titles(self):
        whole = plot.parse_report(REAL_RUN)
        self.assertEqual(plot.title_of(whole),
                         ("korvanta-cpu roofline (v0.04-1-gbf727a5)",
                          "2 threads, 8 MB working memory"))
        one_thread = plot.parse_report(REAL_RUN.replace("Total threads: 2", "Total threads: 1"))
        self.assertEqual(plot.title_of(one_thread)[1], "1 thread, 8 MB working memory")
        one_row = plot.parse_report(first_lines(FIRST_ROW + 1))
        self.assertEqual(plot.title_of(one_row)[1],
                         "2 threads, 8 MB working memory, PARTIAL report: 1 row, run cut off")
        bare = plot.parse_report("".join(REAL_LINES[PREAMBLE_LINES:]))
        self.assertEqual(plot.title_of(bare), ("korvanta-cpu roofline", ""))


class ColumnsTest(unittest.TestCase):
    """Rows are read by the column titles and by commas, not by position."""

    def test_groups_found_by_their_labels_in_any_order(self):
        # Move the integer group in front of the single-precision one, in the
        # two header lines and in every row alike.
        order = [0, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8]
        lines = []
        for index, line in enumerate(REAL_LINES):
            fields = line.rstrip("\n").split(",")
            if FIRST_ROW - 2 <= index < FIRST_ROW + 26:
                line = ",".join(fields[i] for i in order) + "\n"
            lines.append(line)
        moved = plot.parse_report("".join(lines))
        self.assertEqual([s.key for s in moved.series], ["integer", "single", "double"])
        original = series(plot.parse_report(REAL_RUN))
        for s in moved.series:
            with self.subTest(s.key):
                self.assertEqual(s.rate_unit, original[s.key].rate_unit)
                self.assertEqual(s.intensity, original[s.key].intensity)
                self.assertEqual(s.rate, original[s.key].rate)
                self.assertEqual(s.bandwidth, original[s.key].bandwidth)

    def test_values_wider_than_their_fields(self):
        # A time of 100000 ms or more and a bandwidth of 10000 GB/sec or more
        # are printed in full and push the rest of the row to the right.
        text = row_with(REAL_RUN, 512, {DP_TIME: "123456.78"})
        text = row_with(text, 0, {INT_BW: "12345.67"})
        self.assertTrue(any(len(line) > 126 for line in text.splitlines()))
        report = plot.parse_report(text)
        self.assertEqual(report.iters, SWEEP)
        by_key = series(report)
        # The fields after the wide one are still read as what they are.
        self.assertEqual((by_key["double"].rate[-1], by_key["double"].bandwidth[-1]),
                         (12.73, 0.10))
        self.assertEqual((by_key["integer"].intensity[-1], by_key["integer"].rate[-1]),
                         (256.25, 13.35))
        self.assertEqual(by_key["integer"].bandwidth[0], 12345.67)
        self.assertEqual(plot.roofs(report)[0], 12345.67)

    def test_infinite_values_are_not_plotted(self):
        # A best time of 0 ms makes that group's rate and bandwidth infinite.
        text = row_with(REAL_RUN, 16, {INT_TIME: "    0.00", INT_RATE: "     inf",
                                        INT_BW: "    inf"})
        text = row_with(text, 32, {DP_RATE: "    -nan"})
        report = plot.parse_report(text)
        by_key = series(report)
        at = SWEEP.index(16)
        self.assertTrue(math.isinf(by_key["integer"].rate[at]))
        self.assertNotIn(by_key["integer"].intensity[at],
                         [x for x, _ in by_key["integer"].points()])
        self.assertEqual(len(by_key["integer"].points()), 25)
        self.assertEqual(len(by_key["double"].points()), 25)
        bandwidth, roofs = plot.roofs(report)
        self.assertEqual(bandwidth, 118.15)
        self.assertEqual({s.key: peak for s, peak, _ in roofs}["integer"], 360.23)


def run_tool(args, stdin_text, cwd):
    return subprocess.run([sys.executable, TOOL] + args, input=stdin_text.encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)


class ErrorsTest(unittest.TestCase):
    """Input that cannot be plotted: one line on standard error, status 2, no file."""

    def check_refused(self, args, stdin_text, written):
        with tempfile.TemporaryDirectory() as work:
            result = run_tool(args, stdin_text, work)
            self.assertEqual(result.returncode, 2, result.stderr)
            self.assertEqual(result.stdout, b"")
            message = result.stderr.decode()
            self.assertTrue(message.startswith("korvanta-plot: "), message)
            self.assertEqual(message.count("\n"), 1, message)
            self.assertFalse(os.path.exists(os.path.join(work, written)))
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
        ]
        for name, text, reason in cases:
            with self.subTest(name):
                message = self.check_refused(["-o", "out.png"], text, "out.png")
                self.assertIn(reason, message)

    def test_unknown_picture_extensions(self):
        for name in ("out.jpg", "out.pdf", "out", "png"):
            with self.subTest(name):
                message = self.check_refused(["-o", name], REAL_RUN, name)
                self.assertIn(".png or .svg", message)

    def test_missing_report_file(self):
        message = self.check_refused(["no-such-report.txt"], REAL_RUN, "roofline.png")
        self.assertIn("no-such-report.txt", message)


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("not a PNG file")
    return struct.unpack(">II", data[16:24])


class RenderTest(unittest.TestCase):

    def render(self, args, stdin_text, written):
        with tempfile.TemporaryDirectory() as work:
            result = run_tool(args, stdin_text, work)
            self.assertEqual((result.returncode, result.stderr), (0, b""))
            with open(os.path.join(work, written), "rb") as handle:
                return handle.read()

    def test_png_from_standard_input(self):
        picture = self.render(["-o", "roofline.png"], REAL_RUN, "roofline.png")
        self.assertEqual(png_size(picture), (1200, 800))
        # Small enough to live in the repository next to the README.
        self.assertLess(len(picture), 200 * 1024)

    def test_default_name_and_file_argument(self):
        picture = self.render([FIXTURE], "", "roofline.png")
        self.assertEqual(png_size(picture), (1200, 800))

    def test_extension_case_does_not_matter(self):
        picture = self.render(["-o", "ROOF.PNG"], REAL_RUN, "ROOF.PNG")
        self.assertEqual(png_size(picture), (1200, 800))

    def test_svg_shows_roofs_ridges_and_title(self):
        picture = self.render([FIXTURE, "-o", "r.svg"], "", "r.svg")
        root = ElementTree.fromstring(picture)
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        text = picture.decode()
        for expected in ["korvanta-cpu roofline (v0.04-1-gbf727a5)",
                         "2 threads, 8 MB working memory",
                         "memory roof: 118 GB/sec",
                         "single precision roof: 239 GFLOPS",
                         "double precision roof: 139 GFLOPS",
                         "integer roof: 444 GIOPS",
                         # 139.29 / 118.15, 238.56 / 118.15, 443.63 / 118.15
                         "ridge 1.18 ops/byte", "ridge 2.02 ops/byte", "ridge 3.75 ops/byte",
                         "Operational intensity (operations per byte loaded)"]:
            self.assertIn(expected, text)
        self.assertNotIn("PARTIAL", text)

    def test_partial_and_infinite_reports_are_drawn(self):
        partial = first_lines(FIRST_ROW + 9)
        picture = self.render(["-o", "p.svg"], partial, "p.svg")
        self.assertIn("PARTIAL report: 9 rows, run cut off", picture.decode())

        infinite = row_with(REAL_RUN, 0, {SP_TIME: "    0.00", SP_RATE: "     inf",
                                          SP_BW: "    inf"})
        picture = self.render(["-o", "i.png"], infinite, "i.png")
        self.assertEqual(png_size(picture), (1200, 800))


if __name__ == "__main__":
    unittest.main()
