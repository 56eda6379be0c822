"""Tests of korvanta-plot's --json: a report as a document for scripts."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

from plot_fixtures import (FIRST_ROW, FIXTURE, INT_BW, INT_RATE, INT_TIME, PREAMBLE_LINES,
                           REAL_LINES, REAL_RUN, SWEEP, TOOL, first_lines, integer_group_first,
                           read_text, row_with, run_tool)
# After plot_fixtures, which puts the tool's folder on the path.
from korvanta_plot import report, report_json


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
        moved = integer_group_first(REAL_RUN)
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


if __name__ == "__main__":
    unittest.main()
