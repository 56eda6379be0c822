"""Where a reader of the picture would be misled: arrays partly served by
cache (below where korvanta-bench's working-set sweep found memory, or
without a sweep under 4 times the reported last-level cache), rates above a
ceiling the machine was measured at, limits measured while the machine was
disturbed, an attainable curve of another array, and cells whose sweeps
disagree."""

import os

from .attainable import why_not_drawn
from .cache_served import SERVED_BY_CACHE, cache_served, roof_name
from .report import plottable
from .roofline_machines import pairs_of
from .texts import number_text, plural
# Repeated measurements of one limit vary by a few percent; beyond that, a
# rate above a ceiling means the ceiling does not hold for it.
CEILING_MARGIN = 1.03
# Why integer rates pass their ceiling without any fault of the ceiling.
INTEGER_CREDIT = ("integer rates count 2N+1 operations per element as the report credits "
                  "them; the wrapped integer work can be regrouped into fewer")
# Unstable cells named one by one up to this many; beyond, only counted.
UNSTABLE_NAMED = 8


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
            # "the memory roof of 102 GB/s", or below where memory starts
            # "the cache-served read of korvanta-bench's 256 MiB array, 976 GB/s".
            roof = roof_name(limits, "korvanta-bench's")
            found.append(("bandwidth", "%s above the %s%s %s GB/s (up to %.2f times)"
                          % (plural(count, "bandwidth"), roof,
                             " of" if roof == "memory roof" else ",",
                             number_text(limits.memory_roof), worst)))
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
    served = cache_served(limits.array_bytes, limits)
    if served is not None:
        # Below a measured start of memory the picture names the roof for
        # what it is; a guess from the reported cache leaves its name.
        found.append("%skorvanta-bench read memory on a %s array, %s: %s%s"
                     % (name, served.size_text(limits.array_bytes), served.bound_text,
                        SERVED_BY_CACHE, "" if served.measured else
                        ", so its memory roof is partly a cache rate"))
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
            served = cache_served(report.memory_bytes, machine, "korvanta-bench's")
            if served is not None:
                sentences.append("the %s working array is %s: %s, so its \"memory\" points "
                                 "are partly cache rates"
                                 % (served.size_text(report.memory_bytes), served.bound_text,
                                    SERVED_BY_CACHE))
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
