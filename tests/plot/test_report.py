"""Tests of korvanta-plot's reading of korvanta-cpu reports: a real run whole
and cut off, and its columns found by their titles."""

import math
import unittest

from plot_fixtures import (DP_RATE, DP_TIME, FIRST_ROW, INT_BW, INT_RATE, INT_TIME, PREAMBLE_LINES,
                           REAL_LINES, REAL_RUN, SWEEP, first_lines, integer_group_first, row_with,
                           series)
# After plot_fixtures, which puts the tool's folder on the path.
from korvanta_plot import limit_lines, report, roofline_frame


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

    def test_groups_found_by_their_labels_in_any_order(self):
        moved = report.parse_report(integer_group_first(REAL_RUN))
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


if __name__ == "__main__":
    unittest.main()
