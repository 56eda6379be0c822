"""Tests of korvanta-plot with korvanta-bench's working-set sweep: reading
the sweep and refusing a malformed one, the warnings that an array is partly
served by cache (below where the sweep found memory, or without a sweep
under 4 times the reported last-level cache), the roof's name below where
memory starts, and --sweep-picture.

bench-working-set-sweep.json is bench-3-sweeps.json (2 threads, a 256 MiB
array, 48 KiB L1d and 1 MiB L2 per CPU, one 32 MiB L3) with a working-set
sweep made by hand for a machine whose caches hold far more than it
reports: 33 sizes from 48 KiB to 3 GiB, plateaus L1 762, L2 391, L3 195,
"beyond L3" 100 GB/s from 48 MiB to 1.06 GiB, and memory at 60 GB/s from
1.5 GiB; memory's read 35 GB/s on 1 thread, 60 on 2.
Run with the interpreter that has matplotlib (/usr/bin/python3 on Debian).
"""

import copy
import json
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True

from plot_fixtures import (TWO_THREADS_RUN, drawn_texts, png_size, run_tool,  # noqa: E402
                           svg_texts, with_memory)
from korvanta_plot import (cache_served, caveats, label_layout, limits,  # noqa: E402
                           point_bounds, points, report, sweep_picture, texts)

SWEEP_FIXTURE = os.path.join(HERE, "bench-working-set-sweep.json")
# The same machine's document from before the sweep.
NO_SWEEP_FIXTURE = os.path.join(HERE, "bench-3-sweeps.json")
MiB, GiB = 1 << 20, 1 << 30

with open(SWEEP_FIXTURE, encoding="utf-8") as _handle:
    SWEEP_DOCUMENT = json.load(_handle)


def sweep_document(change=None):
    """A fresh copy of the fixture, changed for a case."""
    document = copy.deepcopy(SWEEP_DOCUMENT)
    if change:
        change(document)
    return document


def sweep_limits(change=None):
    return limits.limits_from_document(sweep_document(change), "bench.json")


def sweep_of(document):
    return document["working_set_sweep"]


def setter(*path_and_value):
    """A change that sets document[path...] = value; a path through the
    sweep may start at its keys."""
    *path, value = path_and_value

    def change(document):
        parent = document if path[0] in document else sweep_of(document)
        for key in path[:-1]:
            parent = parent[key]
        parent[path[-1]] = value
    return change


def remover(*path):
    def change(document):
        parent = sweep_of(document)
        for key in path[:-1]:
            parent = parent[key]
        del parent[path[-1]]
    return change


def both(*changes):
    def change(document):
        for one in changes:
            one(document)
    return change


def no_sweep(document):
    del document["working_set_sweep"]


def write_file(folder, name, text):
    with open(os.path.join(folder, name), "w", encoding="utf-8") as handle:
        handle.write(text)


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


def unsettled(document):
    """The sweep as if the read still fell at its largest size, 3 GiB."""
    sweep = sweep_of(document)
    sweep.update(settled=False, memory_from_bytes=None)
    sweep["plateaus"].pop()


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


def sweep_files(work, documents):
    """Writes {name: document} into work; returns the --limits arguments."""
    arguments = []
    for name, document in documents.items():
        write_file(work, name, json.dumps(document))
        arguments += ["--limits", name]
    return arguments


def drawn_sweeps(named_documents):
    """The SweepPicture of [(name, document)], its labels placed."""
    drawn = sweep_picture.draw_sweeps(
        [(name, limits.limits_from_document(document, name))
         for name, document in named_documents])
    label_layout.place_labels(drawn.figure, drawn.sizes_axes, drawn.labels, drawn.data_paths)
    return drawn


def segments(axes):
    """The two-point lines of the axes as ((x0, x1), (y0, y1)), rounded."""
    found = set()
    for line in axes.lines:
        xs, ys = list(line.get_xdata()), list(line.get_ydata())
        if len(xs) == 2:
            found.add((tuple(round(float(x), 3) for x in xs),
                       tuple(round(float(y), 3) for y in ys)))
    return found


class SweepPictureTest(unittest.TestCase):
    """--sweep-picture: the read by working-set size and by threads."""

    def test_written_alone(self):
        with tempfile.TemporaryDirectory() as work:
            arguments = sweep_files(work, {"bench.json": sweep_document()})
            result = run_tool(arguments + ["--sweep-picture", "sweep.png"], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr.decode(), "korvanta-plot: wrote sweep.png "
                             "(working-set sweep: 33 sizes, 5 plateaus)\n")
            # No report is read and no roofline drawn.
            self.assertEqual(sorted(os.listdir(work)), ["bench.json", "sweep.png"])
            with open(os.path.join(work, "sweep.png"), "rb") as handle:
                data = handle.read()
        width, height = png_size(data)
        self.assertEqual(width, 1300)
        self.assertGreaterEqual(height, 800)

    def test_what_it_shows(self):
        with tempfile.TemporaryDirectory() as work:
            arguments = sweep_files(work, {"bench.json": sweep_document()})
            result = run_tool(arguments + ["--sweep-picture", "sweep.svg"], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            with open(os.path.join(work, "sweep.svg"), "rb") as handle:
                found = svg_texts(handle.read())
        for expected in [
                "korvanta-bench working-set sweep",
                "(a) read of the whole team by working-set size",
                # The plateaus, each with its name and rate.
                "L1 762 GB/s", "L2 391 GB/s", "L3 195 GB/s", "beyond L3 100 GB/s",
                "memory 60.0 GB/s",
                # The caches the system reports, as the whole machine has them.
                "L1 reported 96 KiB", "L2 reported 2 MiB", "L3 reported 32 MiB",
                "memory from 1.5 GiB", "this array 256 MiB",
                "64 KiB", "256 KiB", "1 MiB", "16 MiB", "1 GiB", "4 GiB",
                "Read bandwidth (GB/s, 10⁹ bytes per second)", "Working set of the whole team",
                "35.0", "60.0", "Threads", "linear scaling from 1 thread",
                "where memory's plateau starts", "cache size the system reports, whole machine"]:
            self.assertIn(expected, found)
        self.assertIn("korvanta-bench v0.04-160-g1a2b3c4 on AMD EPYC, AVX-512, 2 threads; "
                      "33 sizes, best of 5 reads each, plateaus within 5 %, 6.1 s",
                      " ".join(found))
        self.assertTrue([t for t in found if t.startswith("(b) memory's read by threads")])
        self.assertIn("3 GiB working set", " ".join(found))
        # A document of a sweep that found memory needs no note.
        self.assertFalse([t for t in found if t.startswith("Note")])

    def test_the_lines_of_the_panels(self):
        drawn = drawn_sweeps([("bench.json", sweep_document())])
        sizes = segments(drawn.sizes_axes)
        threads = segments(drawn.threads_axes)
        reads = [line for line in drawn.sizes_axes.lines if line.get_marker() == "o"]
        bars = {tuple(round(float(v), 3) for point in segment for v in point)
                for container in drawn.sizes_axes.containers
                for collection in container.lines[2] for segment in collection.get_segments()}
        x_ticks = [t.get_text() for t in drawn.sizes_axes.get_xticklabels() if t.get_text()]
        drawn.plt.close(drawn.figure)
        # Each plateau from its first size to its last (a little beyond
        # either end), at its rate.
        for low, high, rate in ((139264, 1572864, 391.0), (50331648, 1138876416, 100.0),
                                (1536 * MiB, 3 * GiB, 60.0)):
            self.assertIn(((round(low / 1.1, 3), round(high * 1.1, 3)), (rate, rate)), sizes)
        # Where memory starts, the array and the reported caches: vertical.
        verticals = {x0 for (x0, x1), _ in sizes if x0 == x1}
        self.assertEqual(verticals, {96 << 10, 2 * MiB, 32 * MiB, 1536 * MiB, 256 * MiB})
        # The best reads, one point per size; the ideal line from 1 thread's
        # 35 GB/s to twice that on 2.
        self.assertEqual(len(reads), 1)
        self.assertEqual(len(reads[0].get_xdata()), 33)
        self.assertEqual(list(reads[0].get_ydata())[:3], [762.0, 762.0, 600.0])
        self.assertIn(((1.0, 2.0), (35.0, 70.0)), threads)
        # Each size's bar from its worst read up to its best.
        self.assertEqual(len(bars), 33)
        self.assertIn((49152, 739.14, 49152, 762.0), bars)
        self.assertIn((3 * GiB, 58.2, 3 * GiB, 60.0), bars)
        # Sizes along the axis in binary units, every fourth power of two.
        self.assertEqual(x_ticks, ["64 KiB", "256 KiB", "1 MiB", "4 MiB", "16 MiB", "64 MiB",
                                   "256 MiB", "1 GiB", "4 GiB"])

    def test_labels_keep_apart(self):
        drawn = drawn_sweeps([("bench.json", sweep_document())])
        renderer = drawn.figure.canvas.get_renderer()
        shapes = [label_layout.corners(label.text, renderer) for label in drawn.labels]
        frame = drawn.sizes_axes.get_window_extent(renderer)
        drawn.plt.close(drawn.figure)
        # The caption, 5 plateaus, 3 reported caches, memory from, the array.
        self.assertEqual(len(shapes), 11)
        for index, first in enumerate(shapes):
            for second in shapes[index + 1:]:
                self.assertTrue(label_layout.separated(first, second))
            for x, y in first:
                self.assertTrue(frame.x0 <= x <= frame.x1 and frame.y0 <= y <= frame.y1)

    def test_notes_of_a_sweep_that_stopped_short(self):
        reason = "twice the 1536 MiB from which memory's plateau starts"
        cases = [
            ("the read still falling", unsettled,
             ["memory's plateau not found: the read was still falling at 3 GiB, the largest "
              "size read"]),
            ("settled off memory's plateau", both(unsettled, setter("settled", True)),
             ["memory's plateau not found: the read had settled but not on memory's plateau "
              "at 3 GiB, the largest size read"]),
            ("stopped by the cap", both(unsettled, setter("stopped_at_cap", True),
                                        setter("cap_bytes", 3 * GiB)),
             ["memory's plateau not found: the read was still falling at 3 GiB, the largest "
              "size read", "the sweep stopped at the 3 GiB that memory allowed it, before the "
                           "read settled"]),
            ("an array chosen by --size auto",
             setter("size_choice", {"auto": True, "array_bytes": 256 * MiB, "reason": reason}),
             ["the array's size was chosen by --size auto: " + reason]),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                document = sweep_document(change)
                machine = sweep_picture.Machine("bench.json",
                                                limits.limits_from_document(document, "b"), None)
                self.assertEqual(machine.notes(False), expected)
                self.assertEqual(machine.notes(True), ["bench.json: " + n for n in expected])
                drawn = drawn_sweeps([("bench.json", document)])
                title = drawn.sizes_axes.get_title(loc="left")
                drawn.plt.close(drawn.figure)
                self.assertEqual(" ".join(title.split()),
                                 " ".join(("Note: " + n) for n in expected))
                # Without memory's plateau there is no mark of where it starts.
                if sweep_of(document)["memory_from_bytes"] is None:
                    self.assertFalse([t for t in drawn.sizes_axes.texts
                                      if t.get_text().startswith("memory from")])

    def test_with_the_roofline_in_one_call(self):
        with tempfile.TemporaryDirectory() as work:
            arguments = sweep_files(work, {"bench.json": sweep_document()})
            write_file(work, "run.txt", TWO_THREADS_RUN)
            result = run_tool(arguments + ["run.txt", "-o", "r.svg", "--sweep-picture",
                                           "s.pdf"], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = result.stderr.decode().splitlines()
            self.assertEqual(lines[-2:], [
                "korvanta-plot: wrote r.svg (26 rows, 3 types)",
                "korvanta-plot: wrote s.pdf (working-set sweep: 33 sizes, 5 plateaus)"])
            with open(os.path.join(work, "s.pdf"), "rb") as handle:
                self.assertTrue(handle.read().startswith(b"%PDF-"))
            with open(os.path.join(work, "r.svg"), "rb") as handle:
                self.assertIn("cache-served read of this 256 MiB array, 102 GB/s",
                              svg_texts(handle.read()))

    def test_several_machines(self):
        other = sweep_document(setter("memory_from_bytes", 64 * MiB))
        with tempfile.TemporaryDirectory() as work:
            arguments = sweep_files(work, {"a.json": sweep_document(), "b.json": other,
                                           "old.json": sweep_document(no_sweep)})
            result = run_tool(arguments + ["--sweep-picture", "s.svg"], "", work)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(result.stderr.decode().splitlines(), [
                "korvanta-plot: warning: old.json has no working_set_sweep (written before "
                "korvanta-bench measured one): left out of the sweep picture",
                "korvanta-plot: wrote s.svg (2 working-set sweeps)"])
            with open(os.path.join(work, "s.svg"), "rb") as handle:
                found = svg_texts(handle.read())
        words = " ".join(found)
        self.assertIn("korvanta-bench working-set sweeps of 2 machines, each in its colour", words)
        for name in ("a.json", "b.json"):
            self.assertIn(name + ": AMD EPYC, AVX-512, 2 threads; 33 sizes", words)
        self.assertNotIn("old.json", words)
        self.assertIn("memory from 1.5 GiB", found)
        self.assertIn("memory from 64 MiB", found)

    def test_refusals(self):
        no_sizes = both(setter("sizes_bytes", []), setter("read_bytes_per_s", []),
                        setter("plateaus", []), setter("memory_from_bytes", None))
        old = {"bench.json": sweep_document(no_sweep)}
        cases = [
            ("a document from before the sweep", old, ["--sweep-picture", "s.png"],
             "--sweep-picture: no working-set sweep to draw: bench.json has no "
             "working_set_sweep (written before korvanta-bench measured one)"),
            ("also with a report", old, ["--sweep-picture", "s.png", "run.txt", "-o", "r.png"],
             "--sweep-picture: no working-set sweep to draw: bench.json has no "
             "working_set_sweep (written before korvanta-bench measured one)"),
            ("a null sweep", {"bench.json": sweep_document(setter("working_set_sweep", None))},
             ["--sweep-picture", "s.png"],
             "--sweep-picture: no working-set sweep to draw: bench.json has working_set_sweep "
             "null (korvanta-bench could not measure it)"),
            ("a sweep that read nothing", {"bench.json": sweep_document(no_sizes)},
             ["--sweep-picture", "s.png"],
             "--sweep-picture: no working-set sweep to draw: bench.json has a working-set "
             "sweep that read no size"),
            ("two files, none with a sweep",
             {"a.json": sweep_document(no_sweep),
              "b.json": sweep_document(setter("working_set_sweep", None))},
             ["--sweep-picture", "s.png"],
             "--sweep-picture: no working-set sweep to draw: a.json has no working_set_sweep "
             "(written before korvanta-bench measured one); b.json has working_set_sweep null "
             "(korvanta-bench could not measure it)"),
            ("no limits", {}, ["--sweep-picture", "s.png", "run.txt"],
             "--sweep-picture draws the working-set sweep of a korvanta-bench document: give "
             "it with --limits BENCH.json"),
            ("no picture format", {"bench.json": sweep_document()},
             ["--sweep-picture", "s.txt"],
             "cannot write 's.txt': the file name must end in .pdf, .png, .svg"),
            ("the roofline's file", {"bench.json": sweep_document()},
             ["--sweep-picture", "r.png", "-o", "r.png", "run.txt"],
             "--sweep-picture and -o name the same file"),
            ("an input", {"bench.svg": sweep_document()}, ["--sweep-picture", "bench.svg"],
             "bench.svg is also an input: it is not overwritten"),
            ("points without a report", {"bench.json": sweep_document()},
             ["--sweep-picture", "s.png", "--points", "run.txt"],
             "--points needs a report to draw them over: --sweep-picture draws the "
             "working-set sweep alone"),
        ]
        for name, documents, arguments, message in cases:
            with self.subTest(name):
                with tempfile.TemporaryDirectory() as work:
                    write_file(work, "run.txt", TWO_THREADS_RUN)
                    limits_arguments = sweep_files(work, documents)
                    before = sorted(os.listdir(work))
                    result = run_tool(limits_arguments + arguments, "", work)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertEqual(result.stderr.decode(), "korvanta-plot: %s\n" % message)
                    self.assertEqual(sorted(os.listdir(work)), before)


class WordsTest(unittest.TestCase):
    """Sizes in binary units, and the sizes along the sweep's axis."""

    def test_binary_sizes(self):
        cases = [(100, "100 bytes"), (245760, "240 KiB"), (1 << 20, "1 MiB"),
                 (1433600, "1.37 MiB"), (1536 * MiB, "1.5 GiB"), (1023 * MiB, "1023 MiB"),
                 (3 * GiB, "3 GiB"), (16 << 40, "16 TiB")]
        for count, text in cases:
            with self.subTest(count=count):
                self.assertEqual(texts.binary_size_text(count), text)

    def test_size_ticks(self):
        cases = [
            # Every fourth power of two from the first even one.
            ((30000, 5 * GiB), [2.0 ** k for k in range(16, 33, 2)]),
            # A wider span: every sixteenth, at most ten labelled.
            ((1000, 1 << 44), [2.0 ** k for k in range(10, 45, 4)]),
            ((3 * MiB, 5 * MiB), [4.0 * MiB]),
        ]
        for (low, high), expected in cases:
            with self.subTest(low=low, high=high):
                ticks = sweep_picture._size_ticks(low, high)
                self.assertEqual(ticks, expected)
                self.assertLessEqual(len(ticks), sweep_picture.SIZE_TICKS)


if __name__ == "__main__":
    unittest.main()
