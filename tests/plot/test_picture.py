"""Tests of korvanta-plot's roofline picture: every format, the machine's
limits, several runs, and several machines."""

import json
import math
import os
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

from plot_fixtures import (APP_POINTS, FIRST_ROW, FIXTURE, LIMITS, ONE_THREAD, ONE_THREAD_RUN,
                           REAL_RUN, SP_BW, SP_RATE, SP_TIME, TWO_THREADS, TWO_THREADS_RUN,
                           drawn_texts, first_lines, fixture_limits, machine_document, png_size,
                           row_with, run_tool, same_peak_document, svg_texts, write_file)
# After plot_fixtures, which puts the tool's folder on the path.
from korvanta_plot import cli, label_layout, limits, picture, picture_style, report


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


if __name__ == "__main__":
    unittest.main()
