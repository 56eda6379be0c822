"""Tests of korvanta-plot's warnings, where the picture would mislead."""

import os
import tempfile
import unittest

from plot_fixtures import (LIMITS, ONE_THREAD, ONE_THREAD_RUN, TWO_THREADS, TWO_THREADS_RUN,
                           fixture_limits, run_tool, svg_texts, whole_team, with_memory)
# After plot_fixtures, which puts the tool's folder on the path.
from korvanta_plot import caveats, limits, report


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


if __name__ == "__main__":
    unittest.main()
