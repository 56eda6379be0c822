"""Tests of korvanta-plot with korvanta-bench's working-set sweep: reading
the sweep and refusing a malformed one, the warnings that an array is partly
served by cache (below where the sweep found memory, or without a sweep
under 4 times the reported last-level cache), and the roof's name below
where memory starts. The fixture: sweep_fixtures.py.
Run with the interpreter that has matplotlib (/usr/bin/python3 on Debian).
"""

import json
import os
import tempfile
import unittest

from plot_fixtures import TWO_THREADS_RUN, drawn_texts, run_tool, svg_texts, with_memory
from sweep_fixtures import (
    GiB, MiB, both, no_sweep, remover, setter, sweep_document, sweep_limits, sweep_of,
    unsettled, write_file)
# After plot_fixtures, which puts the tool's folder on the path.
from korvanta_plot import (
    cache_served, caveats, label_layout, point_bounds, points, report, sweep_picture)


class SweepReadingTest(unittest.TestCase):
    """The sweep as read from the document, and what is refused."""

    def test_the_fixture_sweep(self):
        read = sweep_limits()
        sweep = read.working_set_sweep
        self.assertEqual((sweep.threads, sweep.repetitions, sweep.cap_bytes), (2, 5, 16 * GiB))
        self.assertEqual((sweep.settled, sweep.stopped_at_cap, sweep.noise), (True, False, 0.05))
        self.assertEqual(len(sweep.sizes), 33)
        self.assertEqual((sweep.sizes[0], sweep.largest()), (48 << 10, 3 * GiB))
        self.assertEqual(len(sweep.reads), 33)
        self.assertEqual((sweep.reads[0].best, sweep.reads[-1].best), (762.0, 60.0))
        self.assertAlmostEqual(sweep.reads[-1].worst, 58.2)
        self.assertEqual([(p.name, p.memory, p.rate) for p in sweep.plateaus],
                         [("L1", False, 762.0), ("L2", False, 391.0), ("L3", False, 195.0),
                          ("beyond L3", False, 100.0), ("memory", True, 60.0)])
        self.assertEqual(sweep.memory_from_bytes, 1536 * MiB)
        self.assertEqual([(t, r.best) for t, r in sweep.memory_by_threads],
                         [(1, 35.0), (2, 60.0)])
        # The caches of the whole machine: 2 L1d and 2 L2 of one CPU each,
        # one L3 for both.
        self.assertEqual(read.machine_caches(), [(1, 96 << 10), (2, 2 * MiB), (3, 32 * MiB)])
        self.assertEqual(read.last_level_cache(), (3, 32 * MiB))
        self.assertIsNone(read.sweep_absence)

    def test_documents_without_a_sweep_still_load(self):
        cases = [("from before the sweep", no_sweep,
                  "has no working_set_sweep (written before korvanta-bench measured one)"),
                 ("a sweep that could not be made", setter("working_set_sweep", None),
                  "has working_set_sweep null (korvanta-bench could not measure it)")]
        for name, change, absence in cases:
            with self.subTest(name):
                read = sweep_limits(change)
                self.assertIsNone(read.working_set_sweep)
                self.assertEqual(read.sweep_absence, absence)
                self.assertEqual(sweep_picture.why_not_drawn(read), absence)
                # Everything else is read as before.
                self.assertEqual(read.array_bytes, 256 * MiB)
                self.assertAlmostEqual(read.memory_roof, 102)

    def test_a_size_choice(self):
        reason = "twice the 1536 MiB from which memory's plateau starts"
        read = sweep_limits(setter("size_choice", {"auto": True, "array_bytes": 256 * MiB,
                                                   "reason": reason}))
        self.assertEqual(read.size_choice, reason)
        self.assertIsNone(sweep_limits().size_choice)

    def test_malformed_sweeps_are_refused(self):
        spread = {"best": 1e11, "median": 1e11, "worst": 1e11}
        cases = [
            ("a sweep that is a list", setter("working_set_sweep", []),
             "working_set_sweep is not an object or null"),
            ("no threads", remover("threads"), "working_set_sweep.threads is missing"),
            ("no team", setter("threads", 0), "working_set_sweep.threads is 0, not 1 or more"),
            ("settled as text", setter("settled", "yes"),
             "working_set_sweep.settled is not true or false"),
            ("a negative noise", setter("noise", -0.1), "working_set_sweep.noise is -0.1"),
            ("sizes as text", setter("sizes_bytes", "many"),
             "working_set_sweep.sizes_bytes is not a list"),
            ("a size of half a byte", setter("sizes_bytes", 3, 98304.5),
             "working_set_sweep.sizes_bytes[3] is not a whole number"),
            ("a size of nothing", setter("sizes_bytes", 0, 0),
             "working_set_sweep.sizes_bytes[0] is 0, not 1 or more"),
            ("sizes out of order", setter("sizes_bytes", 5, 1 << 10),
             "working_set_sweep.sizes_bytes is not ascending at [5]"),
            ("a read too few", lambda d: sweep_of(d)["read_bytes_per_s"].pop(),
             "working_set_sweep.read_bytes_per_s has 32 entries for 33 sizes_bytes"),
            ("a read without its worst", remover("read_bytes_per_s", 4, "worst"),
             "working_set_sweep.read_bytes_per_s[4].worst is missing"),
            ("a negative read", setter("read_bytes_per_s", 4, "best", -1.0),
             "working_set_sweep.read_bytes_per_s[4].best is not a positive rate"),
            ("a read that is a number", setter("read_bytes_per_s", 2, 5e11),
             "working_set_sweep.read_bytes_per_s[2] is not an object"),
            ("a plateau without its name", remover("plateaus", 1, "name"),
             "working_set_sweep.plateaus[1].name is missing"),
            ("a plateau that ends before it starts", setter("plateaus", 2, "to_bytes", 1 << 20),
             "working_set_sweep.plateaus[2] ends before it starts"),
            ("a plateau without a rate", setter("plateaus", 0, "read_bytes_per_s", None),
             "working_set_sweep.plateaus[0].read_bytes_per_s is null"),
            ("memory as 1", setter("plateaus", 4, "memory", 1),
             "working_set_sweep.plateaus[4].memory is not true or false"),
            ("memory from nothing", setter("memory_from_bytes", 0),
             "working_set_sweep.memory_from_bytes is 0, not 1 or more"),
            ("memory from text", setter("memory_from_bytes", "1.5 GiB"),
             "working_set_sweep.memory_from_bytes is not a whole number or null"),
            ("no memory by threads", remover("memory_by_threads"),
             "working_set_sweep.memory_by_threads is missing"),
            ("no threads of a read", setter("memory_by_threads", 1, {"read_bytes_per_s": spread}),
             "working_set_sweep.memory_by_threads[1].threads is missing"),
            ("a read by threads as a number", setter("memory_by_threads", 0,
                                                     "read_bytes_per_s", 3.5e10),
             "working_set_sweep.memory_by_threads[0].read_bytes_per_s is not an object"),
            ("the verdict as text", setter("array_served_by_cache", "yes"),
             "array_served_by_cache is not true or false"),
            ("a size choice without its reason", setter("size_choice", {"auto": True,
                                                                         "array_bytes": 1}),
             "size_choice.reason is missing"),
        ]
        for name, change, reason in cases:
            with self.subTest(name):
                with tempfile.TemporaryDirectory() as work:
                    write_file(work, "bench.json", json.dumps(sweep_document(change)))
                    result = run_tool(["--limits", "bench.json", "--sweep-picture", "s.png"],
                                      "", work)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    message = result.stderr.decode()
                    self.assertEqual(message.count("\n"), 1, message)
                    self.assertTrue(message.startswith(
                        "korvanta-plot: bench.json: not a korvanta-bench --json document: "),
                        message)
                    self.assertIn(reason, message)
                    self.assertEqual(os.listdir(work), ["bench.json"])


def run_of(megabytes):
    return report.parse_report(with_memory(TWO_THREADS_RUN, megabytes))


def about_cache(notes):
    return [note for note in notes if cache_served.SERVED_BY_CACHE in note]


class CacheServedWarningsTest(unittest.TestCase):
    """Whether an array is taken as partly served by cache: by where the
    sweep found memory, never by the reported cache when there is a sweep."""

    def test_arrays_against_where_memory_starts(self):
        def bench(array, under, roof=""):
            return ("korvanta-bench read memory on a %s array, %s: the array is partly served "
                    "by cache%s" % (array, under, roof))

        def run(array, under):
            return ("the %s working array is %s: the array is partly served by cache, so its "
                    "\"memory\" points are partly cache rates" % (array, under))
        found = "below the 1.5 GiB from which its working-set sweep found memory's plateau"
        run_found = ("below the 1.5 GiB from which korvanta-bench's working-set sweep found "
                     "memory's plateau")
        sysfs = ("under 4 times the 32 MB last-level cache (L3) that the system reports (the "
                 "limits file has no working-set sweep)")
        # Without a sweep the roof keeps its name, so the sentence says what it is.
        sysfs_roof = ", so its memory roof is partly a cache rate"
        # (case, change, korvanta-bench's array and the report's in MiB, the
        # sentences about either)
        cases = [
            ("256 MiB below memory from 1.5 GiB", None, 256, 256,
             [bench("256 MiB", found), run("256 MiB", run_found)]),
            ("1 GiB, on the plateau beyond L3", None, 1024, 1024,
             [bench("1 GiB", found), run("1 GiB", run_found)]),
            ("at 1.5 GiB: memory's", None, 1536, 1536, []),
            ("memory from 64 MiB: 96 MiB is memory, under 4 x the 32 MiB L3",
             setter("memory_from_bytes", 64 * MiB), 96, 96, []),
            ("memory from 64 MiB: 32 MiB is not", setter("memory_from_bytes", 64 * MiB), 96, 32,
             [run("32 MiB", "below the 64 MiB from which korvanta-bench's working-set sweep "
                            "found memory's plateau")]),
            ("the read still falling at 3 GiB, not known beyond", unsettled, 256, 4096,
             [bench("256 MiB", "below the 3 GiB where its working-set sweep stopped with the "
                               "read still falling")]),
            ("settled without memory's plateau", both(unsettled, setter("settled", True)),
             256, 2048,
             [bench("256 MiB", "below the 3 GiB where its working-set sweep stopped without "
                               "finding memory's plateau"),
              run("2 GiB", "below the 3 GiB where korvanta-bench's working-set sweep stopped "
                           "without finding memory's plateau")]),
            ("no sweep: the reported cache", no_sweep, 64, 8,
             [bench("64 MB", sysfs, sysfs_roof), run("8 MB", sysfs)]),
            ("no sweep: 128 MiB is 4 times the L3", no_sweep, 128, 256, []),
            ("a null sweep: the reported cache", setter("working_set_sweep", None), 256, 120,
             [run("120 MB", sysfs)]),
            ("a sweep that read nothing",
             both(setter("sizes_bytes", []), setter("read_bytes_per_s", []),
                  setter("plateaus", []), setter("memory_from_bytes", None)), 64, 256,
             [bench("64 MB", "under 4 times the 32 MB last-level cache (L3) that the system "
                             "reports (the limits file's working-set sweep read no size)",
                    sysfs_roof)]),
        ]
        for name, change, bench_mib, report_mib, expected in cases:
            with self.subTest(name):
                machine = sweep_limits(both(change or (lambda d: None),
                                            setter("array_bytes", bench_mib * MiB)))
                notes = about_cache(caveats.caveats([run_of(report_mib)], machine))
                self.assertEqual(notes, expected)

    def test_the_warnings_of_the_tool(self):
        with tempfile.TemporaryDirectory() as work:
            write_file(work, "bench.json", json.dumps(sweep_document()))
            write_file(work, "run.txt", with_memory(TWO_THREADS_RUN, 256))
            result = run_tool(["--limits", "bench.json", "run.txt", "-o", "r.svg"], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(work, "r.svg"), "rb") as handle:
                # The notes' lines, wrapped, joined again.
                words = " ".join(" ".join(svg_texts(handle.read())).split())
        lines = result.stderr.decode().splitlines()
        for sentence in ["korvanta-bench read memory on a 256 MiB array, below the 1.5 GiB from "
                         "which its working-set sweep found memory's plateau: the array is "
                         "partly served by cache",
                         "the 256 MiB working array is below the 1.5 GiB from which "
                         "korvanta-bench's working-set sweep found memory's plateau: the array "
                         "is partly served by cache, so its \"memory\" points are partly cache "
                         "rates"]:
            self.assertIn("korvanta-plot: warning: " + sentence, lines)
            # The note above the axes says the same.
            self.assertIn("Note: " + sentence, words)


class RoofNameTest(unittest.TestCase):
    """Below where memory starts, by the sweep, the roof is the array's read
    from cache and is called so, in the picture and in the words."""

    def test_names_by_where_memory_starts(self):
        cached = ("cache-served read of this 256 MiB array, 102 GB/s", "array read 98.0 GB/s",
                  "memory roof, or an array's cache-served read",
                  "7 bandwidths above the cache-served read of korvanta-bench's 256 MiB array, "
                  "102 GB/s (up to 1.14 times)",
                  "42 % of the cache-served read (102 GB/s)")
        memory = ("memory roof 102 GB/s", "memory 98.0 GB/s", "memory roof",
                  "7 bandwidths above the memory roof of 102 GB/s (up to 1.14 times)",
                  "42 % of memory (102 GB/s)")
        cases = [
            ("256 MiB below memory from 1.5 GiB", None, cached),
            ("256 MiB above memory from 128 MiB", setter("memory_from_bytes", 128 * MiB), memory),
            ("256 MiB below 3 GiB, the read still falling", unsettled, cached),
            # The reported cache alone is a guess: the roof keeps its name.
            ("64 MiB without a sweep, under 4 x the L3",
             both(no_sweep, setter("array_bytes", 64 * MiB)), memory),
        ]
        for name, change, (roof, read, key, above, share) in cases:
            with self.subTest(name):
                machine = sweep_limits(change)
                drawn, axes_texts, _, keys = drawn_texts([run_of(8)], machine)
                drawn.plt.close(drawn.figure)
                self.assertIn(roof, axes_texts)
                self.assertIn(read, axes_texts)
                self.assertIn(key, keys)
                names = " ".join(axes_texts + keys)
                if roof.startswith("cache-served"):
                    self.assertNotIn("memory roof 102", names)
                    self.assertNotIn("memory 98.0", names)
                else:
                    self.assertNotIn("cache-served", names)
                self.assertIn(above, caveats.caveats([run_of(8)], machine))
                point = points.Point("mem", 0.5, 21.4, "double", 1)
                self.assertEqual(point_bounds.share_text(point, machine), share)

    def test_the_roof_label_follows_its_line(self):
        drawn, *_ = drawn_texts([run_of(8)], sweep_limits())
        label = next(t for t in drawn.axes.texts if t.get_text().startswith("cache-served"))
        renderer = drawn.figure.canvas.get_renderer()
        corners = label_layout.corners(label, renderer)
        frame = drawn.axes.get_window_extent(renderer)
        drawn.plt.close(drawn.figure)
        # Turned along the diagonal, and inside the axes, long as it is.
        self.assertGreater(label.get_rotation(), 10)
        for x, y in corners:
            self.assertTrue(frame.x0 <= x <= frame.x1 and frame.y0 <= y <= frame.y1)


if __name__ == "__main__":
    unittest.main()
