"""Tests of korvanta-plot's --sweep-picture: the bandwidth against the
working-set size and against threads, drawn from korvanta-bench's sweep, its
refusals, and the sizes in words along its axis. The fixture:
sweep_fixtures.py.
Run with the interpreter that has matplotlib (/usr/bin/python3 on Debian).
"""

import json
import os
import tempfile
import unittest

from plot_fixtures import TWO_THREADS_RUN, png_size, run_tool, svg_texts
from sweep_fixtures import (
    GiB, MiB, both, no_sweep, setter, sweep_document, sweep_of, unsettled, write_file)
# After plot_fixtures, which puts the tool's folder on the path.
from korvanta_plot import label_layout, limits, sweep_picture, texts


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
