"""Where a reader of the picture would be misled: arrays that fit in the
last-level cache, rates above a ceiling the machine was measured at, limits
measured while the machine was disturbed, an attainable curve of another
array, and cells whose sweeps disagree."""

import os

from .attainable import why_not_drawn
from .picture import pairs_of
from .report import plottable
from .texts import number_text, plural, size_text

# An array is read from memory only when it is well larger than the
# last-level cache; below about four times, part of it stays cached.
CACHE_MULTIPLE = 4
# Repeated measurements of one limit vary by a few percent; beyond that, a
# rate above a ceiling means the ceiling does not hold for it.
CEILING_MARGIN = 1.03
# Why integer rates pass their ceiling without any fault of the ceiling.
INTEGER_CREDIT = ("integer rates count 2N+1 operations per element as the report credits "
                  "them; the wrapped integer work can be regrouped into fewer")
# Unstable cells named one by one up to this many; beyond, only counted.
UNSTABLE_NAMED = 8


def _too_small(array_bytes, cache):
    return (array_bytes is not None and cache is not None
            and array_bytes < CACHE_MULTIPLE * cache[1])


def _cache_text(cache):
    level, size = cache
    return "%d times the %s last-level cache (L%d)" % (CACHE_MULTIPLE, size_text(size), level)


def _above(values, ceiling):
    """How many values pass the ceiling beyond the margin, and the largest ratio."""
    over = [v / ceiling for v in values if v > ceiling * CEILING_MARGIN]
    return len(over), (max(over) if over else None)


def _rates_above(report, limits):
    """(key of the series or "bandwidth", sentence) per kind of rate above its ceiling."""
    found = []
    for series in report.series:
        ceiling = limits.ceiling(series.json_name)
        if ceiling is None:
            continue
        count, worst = _above([rate for _, rate in series.points()], ceiling.rate)
        if count:
            found.append((series.key, "%s above the %s ceiling of %s %s (up to %.2f times)"
                          % (plural(count, "%s rate" % series.label), series.label,
                             number_text(ceiling.rate), series.rate_unit, worst)))
    if limits.memory_roof is not None:
        bandwidths = [b for s in report.series for b in s.bandwidth if plottable(b)]
        count, worst = _above(bandwidths, limits.memory_roof)
        if count:
            found.append(("bandwidth", "%s above the memory roof of %s GB/s (up to %.2f times)"
                          % (plural(count, "bandwidth"), number_text(limits.memory_roof),
                             worst)))
    return found


def _unstable(report):
    """A sentence naming the cells korvanta-bench found unstable, or None."""
    cells = [(series.json_name, iters) for series in report.series
             for iters, unstable in zip(series.iters, series.unstable) if unstable]
    if not cells:
        return None
    total = sum(len(series.unstable) for series in report.series)
    named = ", ".join("%s at %d" % cell for cell in cells[:UNSTABLE_NAMED])
    if len(cells) > UNSTABLE_NAMED:
        named += ", ..."
    return ("%d of %d cells unstable by korvanta-bench's measure (%s iterations): their "
            "sweeps or executions spread beyond its threshold" % (len(cells), total, named))


def _limits_notes(limits, several):
    """The sentences about a limits file itself."""
    found = []
    name = os.path.basename(limits.source) + ": " if several and limits.source else ""
    cache = limits.last_level_cache()
    if _too_small(limits.array_bytes, cache):
        found.append("%skorvanta-bench read memory on a %s array, under %s: its memory roof "
                     "is partly a cache rate" % (name, size_text(limits.array_bytes),
                                                 _cache_text(cache)))
    for disturbance in limits.disturbed:
        found.append(name + disturbance.sentence())
    return found


def caveats(reports, limits):
    """The warnings, one sentence each; with several runs each names the runs
    it is about, once for all of them. limits: None, one MachineLimits for
    all reports, or a list with one per report."""
    pairs = pairs_of(reports, limits)
    machines = []
    for _, machine in pairs:
        if machine is not None and all(machine is not m for m in machines):
            machines.append(machine)
    found = []
    for machine in machines:
        found += _limits_notes(machine, len(machines) > 1)
    runs_of = {}
    kinds = set()
    for report, machine in pairs:
        sentences = []
        unstable = _unstable(report)
        if unstable:
            sentences.append(unstable)
        if machine is not None:
            cache = machine.last_level_cache()
            if _too_small(report.memory_bytes, cache):
                sentences.append("the %d MB working array is under %s: its \"memory\" points "
                                 "partly come from cache" % (report.memory_mb,
                                                             _cache_text(cache)))
            for kind, sentence in _rates_above(report, machine):
                kinds.add(kind)
                sentences.append(sentence)
        for sentence in sentences:
            runs_of.setdefault(sentence, []).append(report.label)
    for sentence, labels in runs_of.items():
        found.append(", ".join(labels) + ": " + sentence if len(reports) > 1 else sentence)
    if "integer" in kinds:
        found.append(INTEGER_CREDIT)
    found += _attainable_notes(pairs, machines)
    return found


def _attainable_notes(pairs, machines):
    """Why a machine's attainable curve is not drawn, when none of its runs
    has korvanta-bench's array (one sentence per machine)."""
    found = []
    for machine in machines:
        reasons = [why_not_drawn(report, machine) for report, m in pairs if m is machine]
        if all(reasons):
            name = os.path.basename(machine.source) + ": " \
                if len(machines) > 1 and machine.source else ""
            found.append("%sattainable curve not drawn: %s" % (name, reasons[0]))
    return found
