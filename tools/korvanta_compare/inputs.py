"""Reading a side: korvanta-cpu reports and korvanta-bench JSON documents,
each checked to hold the same cells as the others."""

import json
import math
import os

from korvanta_plot.element_types import JSON_NAMES
from korvanta_plot.report import ReportError, parse_report

from .cells import Input, Setup, Side, ordered, shape_text

BENCH_FORMAT = "korvanta-bench 1"
BYTES_PER_MB = 1 << 20


class InputError(Exception):
    """An input that cannot be compared; the message names it."""


def split_side(argument):
    """The files of one side: "a1.txt,a2.txt" names two, unless a file of
    that very name exists."""
    if os.path.exists(argument):
        return [argument]
    names = [name for name in argument.split(",")]
    if any(not name for name in names):
        raise InputError("%r: an empty file name in the list (names are separated by "
                         "commas, without blanks)" % argument)
    return names


def report_input(report, source):
    """The cells and the single run of a parsed report; raises InputError
    for a run that was cut off."""
    if not report.complete:
        raise InputError("%s: the report is partial (%d rows, run cut off)"
                         % (source, report.rows))
    cells = {}
    for series in report.series:
        for index, iters in enumerate(report.iters):
            cells[(series.json_name, iters)] = (series.intensity[index], series.rate[index])
    keys = ordered(list(cells))
    setup = Setup(array_bytes=report.memory_bytes, threads=report.threads,
                  version=report.version)
    return Input(source, "report", keys, [cells[k][0] for k in keys],
                 [[cells[k][1] for k in keys]], setup)


def parse_report_text(text, source):
    """An Input from a report's text; raises InputError."""
    try:
        report = parse_report(text, source)
    except ReportError as error:
        raise InputError("%s: %s" % (source, error)) from None
    return report_input(report, source)


def _number(value, where):
    if value is None:
        return math.nan
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise InputError("%s is not a number" % where)
    return float(value)


def bench_input(document, source):
    """An Input from a korvanta-bench document (already parsed JSON): one run
    per sweep from cells[].samples.rate_ops_per_s, or one run from
    rate_ops_per_s where the document has no samples."""
    def refuse(reason):
        return InputError("%s: not a korvanta-bench JSON document: %s" % (source, reason))

    if not isinstance(document, dict) or document.get("format") != BENCH_FORMAT:
        found = document.get("format") if isinstance(document, dict) else None
        raise refuse("its format is %r, not %r" % (found, BENCH_FORMAT) if found is not None
                     else "no \"format\": %r" % BENCH_FORMAT)
    cells = document.get("cells")
    if not isinstance(cells, list) or not cells:
        raise refuse("no \"cells\" list")
    found = {}
    sweeps = None
    for position, cell in enumerate(cells):
        where = "cells[%d]" % position
        if not isinstance(cell, dict):
            raise refuse("%s is not an object" % where)
        kind, iters = cell.get("type"), cell.get("compute_iters")
        if kind not in JSON_NAMES or isinstance(iters, bool) or not isinstance(iters, int):
            raise refuse("%s has no type (%s) and compute_iters"
                         % (where, ", ".join(JSON_NAMES)))
        if (kind, iters) in found:
            raise refuse("%s repeats the cell %s %d" % (where, kind, iters))
        try:
            ops_per_byte = _number(cell.get("ops_per_byte"), where + ".ops_per_byte")
            samples = cell.get("samples")
            if samples is None:
                rates = [_number(cell.get("rate_ops_per_s"), where + ".rate_ops_per_s")]
            else:
                listed = samples.get("rate_ops_per_s") if isinstance(samples, dict) else None
                if not isinstance(listed, list) or not listed:
                    raise InputError("%s.samples has no rate_ops_per_s list" % where)
                rates = [_number(value, "%s.samples.rate_ops_per_s[%d]" % (where, n))
                         for n, value in enumerate(listed)]
        except InputError as error:
            raise refuse(str(error)) from None
        if sweeps is None:
            sweeps = len(rates)
        elif len(rates) != sweeps:
            raise refuse("%s has %d samples, the cells before it %d"
                         % (where, len(rates), sweeps))
        found[(kind, iters)] = (ops_per_byte, [rate / 1e9 for rate in rates])

    keys = ordered(list(found))
    machine = document.get("machine") if isinstance(document.get("machine"), dict) else {}

    def text(value):
        return value if isinstance(value, str) else None

    def count(value):
        return value if isinstance(value, int) and not isinstance(value, bool) else None

    setup = Setup(array_bytes=count(document.get("array_bytes")),
                  threads=count(machine.get("threads")),
                  simd_target=text(machine.get("simd_target")),
                  cpu_model=text(machine.get("cpu_model")),
                  version=text(document.get("version")))
    unstable = sum(1 for cell in cells if cell.get("unstable") is True)
    runs = [[found[k][1][sweep] for k in keys] for sweep in range(sweeps)]
    return Input(source, "korvanta-bench document", keys, [found[k][0] for k in keys],
                 runs, setup, unstable)


def read_input(path):
    """An Input from a file: a korvanta-bench JSON document or a korvanta-cpu
    report, told apart by the first character; raises InputError."""
    source = os.path.basename(path) or path
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        raise InputError("cannot read %s: %s" % (path, error.strerror or error)) from None
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise InputError("%s: neither a korvanta-bench JSON document nor a korvanta-cpu "
                         "report (not UTF-8 text)" % source) from None
    if text.lstrip().startswith("{"):
        try:
            document = json.loads(text)
        except ValueError as error:
            raise InputError("%s: not a korvanta-bench JSON document: %s"
                             % (source, error)) from None
        return bench_input(document, source)
    return parse_report_text(text, source)


def check_shape(first, other):
    """Refuses an input whose cells are not those of the first one read."""
    if other.keys != first.keys:
        raise InputError("%s holds %s, %s holds %s: the cells must match"
                         % (other.source, shape_text(other.keys), first.source,
                            shape_text(first.keys)))


def read_sides(baseline, contender):
    """Both sides from their arguments, every input checked against the
    first; raises InputError."""
    sides = []
    first = None
    for name, argument in (("baseline", baseline), ("contender", contender)):
        inputs = []
        for path in split_side(argument):
            found = read_input(path)
            if first is None:
                first = found
            check_shape(first, found)
            inputs.append(found)
        sides.append(Side(name, inputs))
    return sides


def size_text(count):
    """Bytes as korvanta-cpu states them: MB of 2^20 bytes."""
    if count % BYTES_PER_MB == 0:
        return "%d MB" % (count // BYTES_PER_MB)
    return "%d bytes" % count


def _value_text(field, value):
    return size_text(value) if field == "array_bytes" else str(value)


def setup_warnings(sides):
    """Sentences for setups that differ: between the inputs of one side,
    and between the two sides, where both carry the figure."""
    notes = []
    for side in sides:
        for field, words in Setup.FIELDS:
            values = [(source.source, getattr(source.setup, field)) for source in side.inputs
                      if getattr(source.setup, field) is not None]
            if len({value for _, value in values}) > 1:
                notes.append("the %s's inputs differ in %s: %s" % (
                    side.name, words, ", ".join("%s %s" % (name, _value_text(field, value))
                                               for name, value in values)))
    for field, words in Setup.FIELDS:
        seen = []
        for side in sides:
            values = {getattr(source.setup, field) for source in side.inputs} - {None}
            seen.append(values)
        if all(seen) and seen[0] != seen[1]:
            texts = [" / ".join(sorted(_value_text(field, v) for v in values))
                     for values in seen]
            note = "the two sides differ in %s: baseline %s, contender %s" % (
                words, texts[0], texts[1])
            if field == "array_bytes":
                note += ("; cells at few operations per byte may then compare a share of "
                         "cache with memory")
            notes.append(note)
    for side in sides:
        for source in side.inputs:
            if source.unstable:
                notes.append("%s (%s) marks %d cell%s unstable: its sweeps spread beyond "
                             "korvanta-bench's threshold" % (
                                 source.source, side.name, source.unstable,
                                 "" if source.unstable == 1 else "s"))
    return notes
