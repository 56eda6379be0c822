"""A korvanta-bench --json document read as a run: its cells become the
points of a report, at the median rate of its sweeps, with each cell's
spread from worst to best when there were several."""

from .element_types import BY_JSON_NAME, ELEMENT_TYPES, JSON_NAMES
from .json_fields import DocumentError, get, number_list, rate
from .report import BYTES_PER_MB, Report, Series
from .texts import either


def _spread(cell, path):
    """(median, worst, best) in operations per second, or None when the
    cell has no spread (a document from before repeats)."""
    spread = get(cell, path, "rate_spread", "object", optional=True)
    if spread is None:
        return None
    at = path + ".rate_spread"
    values = [rate(spread, at, key) for key in ("median", "worst", "best")]
    return None if None in values else values


def _sweeps(document, cells):
    """How many sweeps the document's figures come from: its "repeats", or
    else the most samples any cell has; 1 for a document from before."""
    repeats = get(document, "", "repeats", "count", optional=True)
    if repeats is not None:
        if repeats < 1:
            raise DocumentError("repeats is %d, not 1 or more" % repeats)
        return repeats
    counts = [len(samples) for samples in cells if samples]
    return max(counts) if counts else 1


def report_from_bench(document, source):
    """The run of a korvanta-bench document (format already checked) as a
    Report; raises DocumentError."""
    run = Report(source)
    run.version = get(document, "", "version", "text", nullable=True)
    run.banner = None
    machine = get(document, "", "machine", "object")
    run.threads = get(machine, "machine", "threads", "count", nullable=True)
    array_bytes = get(document, "", "array_bytes", "count", nullable=True)
    if array_bytes is not None:
        run.memory_mb = array_bytes // BYTES_PER_MB
    cells = get(document, "", "cells", "list")
    if not cells:
        raise DocumentError("cells is empty: the document holds no run")

    series = {}
    samples_seen = []
    for index, cell in enumerate(cells):
        path = "cells[%d]" % index
        json_type = get(cell, path, "type", "text")
        if json_type not in JSON_NAMES:
            raise DocumentError("%s.type is %r, not %s" % (path, json_type, either(JSON_NAMES)))
        iters = get(cell, path, "compute_iters", "count")
        ops_per_byte = rate(cell, path, "ops_per_byte")
        measured = rate(cell, path, "rate_ops_per_s")
        samples = get(cell, path, "samples", "object", optional=True)
        rates = number_list(samples, path + ".samples", "rate_ops_per_s") \
            if samples is not None else None
        samples_seen.append(rates)
        spread = _spread(cell, path)
        unstable = get(cell, path, "unstable", "flag", optional=True) or False

        element_type = BY_JSON_NAME[json_type]
        if element_type not in series:
            series[element_type] = Series(element_type, element_type.rate_unit)
        s = series[element_type]
        # The median over the sweeps, as the spread gives it; the document's
        # own rate is the median sweep's.
        median = spread[0] if spread else measured
        if median is None or ops_per_byte is None:
            raise DocumentError("%s has no rate or no operations per byte" % path)
        s.iters.append(iters)
        s.intensity.append(ops_per_byte)
        s.rate.append(median / 1e9)
        # Bytes per second at that rate: the cell's bytes are its operations
        # over its operations per byte.
        s.bandwidth.append(median / ops_per_byte / 1e9)
        s.time_ms.append(ops_per_byte * array_bytes / median * 1e3 if array_bytes else
                         float("nan"))
        s.worst.append(spread[1] / 1e9 if spread else None)
        s.best.append(spread[2] / 1e9 if spread else None)
        s.unstable.append(unstable)

    run.series = [series[element] for element in ELEMENT_TYPES if element in series]
    rows = {len(s.rate) for s in run.series}
    run.iters = run.series[0].iters if len(rows) == 1 else []
    run.sweeps = _sweeps(document, samples_seen)
    run.from_bench = True
    run.complete = True
    if run.best_bandwidth() is None:
        raise DocumentError("the cells have no positive rates to plot")
    return run
