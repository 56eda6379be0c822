"""Tests of the limits that share a label or a line in korvanta-plot's
picture: every label stands by its own line."""

import unittest

from plot_fixtures import (APP_POINTS, ONE_THREAD_RUN, TWO_THREADS_RUN, drawn_texts,
                           fixture_limits, machine_document, same_peak_document, whole_team)
# After plot_fixtures, which puts the tool's folder on the path.
from korvanta_plot import (ceiling_lines, element_types, label_layout, limit_lines, limits,
                           picture, points, report)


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


if __name__ == "__main__":
    unittest.main()
