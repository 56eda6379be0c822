"""What the tests of tools/korvanta-plot share: the fixtures beside this
file, the tool run as a command, and ways to change a report or a limits
document for a case and to read what a picture shows.

The reports are outputs of real runs of `korvanta-cpu 1`: report-smallest.txt
on a busy machine, report-1-thread.txt and report-2-threads.txt with
OMP_NUM_THREADS=1 and 2. limits-2-threads.json is a korvanta-bench --json
document made by hand for a 2-thread AVX-512 machine (48 KiB L1d, 1 MiB L2,
32 MiB L3), its cells from report-2-threads.txt. bench-3-sweeps.json is the
same machine's document with three sweeps at 256 MB (repeats, samples,
spreads, one unstable cell), made by hand for rows 0, 4, 16, 64 and 512.
Run with the interpreter that has matplotlib (/usr/bin/python3 on Debian).
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.environ.get("KORVANTA_PLOT",
                      os.path.join(HERE, "..", "..", "tools", "korvanta-plot"))
sys.path.insert(0, os.path.dirname(os.path.abspath(TOOL)))
sys.dont_write_bytecode = True

from korvanta_plot import label_layout, limits, picture  # noqa: E402

FIXTURE = os.path.join(HERE, "report-smallest.txt")
ONE_THREAD = os.path.join(HERE, "report-1-thread.txt")
TWO_THREADS = os.path.join(HERE, "report-2-threads.txt")
LIMITS = os.path.join(HERE, "limits-2-threads.json")
# A korvanta-bench document of three sweeps at 256 MB, 5 of its rows.
THREE_SWEEPS = os.path.join(HERE, "bench-3-sweeps.json")

SWEEP = [0, 1, 2, 3, 4, 6, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80,
         104, 120, 128, 160, 192, 256, 320, 512]
PREAMBLE_LINES = 4      # banner, hint, working memory, threads
HEADER_LINES = 3


def read_text(path):
    with open(path, encoding="ascii") as handle:
        return handle.read()


REAL_RUN = read_text(FIXTURE)
REAL_LINES = REAL_RUN.splitlines(keepends=True)
FIRST_ROW = PREAMBLE_LINES + HEADER_LINES
ONE_THREAD_RUN = read_text(ONE_THREAD)
TWO_THREADS_RUN = read_text(TWO_THREADS)


def first_lines(count, text=REAL_RUN):
    return "".join(text.splitlines(keepends=True)[:count])


def series(parsed):
    return {s.key: s for s in parsed.series}


def limits_document():
    """A fresh copy of the limits fixture, to change for a case."""
    with open(LIMITS, encoding="utf-8") as handle:
        return json.load(handle)


def fixture_limits(change=None):
    document = limits_document()
    if change:
        change(document)
    return limits.limits_from_document(document, "limits.json")


def whole_team(document):
    return document["teams"][0]


# Fields of a row, split at its commas: the iteration count, then per group
# ops per byte, time, rate and bandwidth.
SP_TIME, SP_RATE, SP_BW = 2, 3, 4
DP_TIME, DP_RATE, DP_BW = 6, 7, 8
INT_TIME, INT_RATE, INT_BW = 10, 11, 12


def row_with(text, iters, changes):
    """The report with fields of the row for `iters` replaced, as given by
    {field index: new text}; the rest of the report untouched."""
    lines = text.splitlines(keepends=True)
    for index, line in enumerate(lines):
        fields = line.rstrip("\n").split(",")
        if len(fields) == 13 and fields[0].strip() == str(iters):
            for field, value in changes.items():
                fields[field] = value
            lines[index] = ",".join(fields) + "\n"
            return "".join(lines)
    raise AssertionError("no row for %d" % iters)


def with_memory(text, megabytes):
    """The report with another working memory line, or none for None."""
    old = "Working memory size: 8MB\n"
    assert old in text
    return text.replace(old, "" if megabytes is None else "Working memory size: %dMB\n"
                        % megabytes)


def run_tool(args, stdin_text, cwd, pipe=True, env=None):
    """Runs the tool; its standard input is a pipe, or with pipe=False a
    regular file holding the text (the tool follows rows only from a pipe)."""
    command = [sys.executable, TOOL] + args
    if pipe:
        return subprocess.run(command, input=stdin_text.encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=cwd, env=env)
    with tempfile.TemporaryFile() as handle:
        handle.write(stdin_text.encode())
        handle.seek(0)
        return subprocess.run(command, stdin=handle, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, cwd=cwd, env=env)


def files_under(folder):
    found = set()
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


SVG = "{http://www.w3.org/2000/svg}"


def svg_texts(picture_bytes):
    """The text of every <text> element of an SVG picture: what a reader can
    select and search. Text drawn as glyph outlines is not among them."""
    root = ElementTree.fromstring(picture_bytes)
    return ["".join(element.itertext()) for element in root.iter(SVG + "text")]


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise AssertionError("not a PNG file")
    return struct.unpack(">II", data[16:24])


def integer_group_first(text):
    """The report with the integer group in front of the single-precision
    one, in the two header lines and in every row alike."""
    order = [0, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8]
    lines = []
    for index, line in enumerate(text.splitlines(keepends=True)):
        fields = line.rstrip("\n").split(",")
        if FIRST_ROW - 2 <= index < FIRST_ROW + 26:
            line = ",".join(fields[i] for i in order) + "\n"
        lines.append(line)
    return "".join(lines)


def drawn_texts(reports, limits_read, notes=()):
    """The texts on the axes and the entries of its legends, of a picture
    drawn in this process; and the picture, closed."""
    drawn = picture.draw(reports, limits_read, list(notes))
    label_layout.place_labels(drawn.figure, drawn.axes, drawn.labels)
    axes_texts = [t.get_text() for t in drawn.axes.texts]
    legend = [t.get_text() for t in drawn.axes.get_legend().get_texts()]
    keys = [t.get_text() for artist in drawn.axes.artists for t in artist.get_texts()]
    return drawn, axes_texts, legend, keys


APP_POINTS = """\
# kernels of a program, measured with its profiler's counters
name, ops_per_byte, giga_ops_per_s, type

stencil-3d,  0.5, 21.4, double
  gemm-tile , 40 , 350 , float
histogram, 0.12, 3.1, INT32
spmv, 0.25, 9.5,
"""


def write_file(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "wb") as handle:
        handle.write(text.encode() if isinstance(text, str) else text)
    return path


def machine_document(cpu, simd, scale):
    """The fixture as another machine's: its processor and SIMD target, its
    compute rates scaled."""
    document = limits_document()
    document["machine"]["cpu_model"] = cpu
    document["machine"]["simd_target"] = simd
    for team in document["teams"]:
        for rates in team["compute"].values():
            for spread in rates.values():
                for key in ("best", "median", "worst"):
                    spread[key] *= scale
    return document


def same_peak_document():
    """Single, single FMA and integer at one peak, double and its FMA at
    another: the case where labels used to drift to other lines."""
    document = limits_document()
    document["machine"]["cpu_model"] = "AMD EPYC 9B45 128-Core Processor"
    compute = whole_team(document)["compute"]
    rates = {("float", "add_ops_per_s"): 466e9, ("float", "mix_ops_per_s"): 460e9,
             ("float", "multiply_ops_per_s"): 233e9, ("float", "fma_flops_per_s"): 465e9,
             ("double", "add_ops_per_s"): 234e9, ("double", "mix_ops_per_s"): 230e9,
             ("double", "multiply_ops_per_s"): 117e9, ("double", "fma_flops_per_s"): 233e9,
             ("int32", "add_ops_per_s"): 466e9, ("int32", "mix_ops_per_s"): 230e9,
             ("int32", "multiply_ops_per_s"): 117e9}
    for (json_type, key), rate in rates.items():
        compute[json_type][key] = {"best": rate, "median": rate * 0.98, "worst": rate * 0.95}
    return document
