"""Tests of korvanta-plot's --points: a CSV file of the user's own kernels,
what bounds each, and how they are drawn."""

import os
import tempfile
import unittest

from plot_fixtures import (APP_POINTS, LIMITS, REAL_RUN, TWO_THREADS, TWO_THREADS_RUN,
                           fixture_limits, run_tool, svg_texts, whole_team, write_file)
# After plot_fixtures, which puts the tool's folder on the path.
from korvanta_plot import label_layout, picture, point_bounds, points, report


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


if __name__ == "__main__":
    unittest.main()
