"""Tests of korvanta-plot's attainable curve: per type, the rate of each cell
at the bound of its exact work."""

import json
import os
import tempfile
import unittest

from plot_fixtures import (TWO_THREADS, TWO_THREADS_RUN, drawn_texts, fixture_limits,
                           limits_document, run_tool, svg_texts, with_memory, write_file)
# After plot_fixtures, which puts the tool's folder on the path.
from korvanta_plot import attainable, caveats, limit_lines, picture, report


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
