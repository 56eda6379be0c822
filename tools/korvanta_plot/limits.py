"""The machine's own limits, from the document `korvanta-bench --json FILE`
writes: compute ceilings per type, the read rate of each cache level and of
memory, the memory roof, the caches, and each cell's attainable time. A
limit the document marks as disturbed is not taken as the machine's: it is
kept aside, to be named instead of drawn."""

from . import json_fields
from .element_types import BY_JSON_NAME, ELEMENT_TYPES, JSON_NAMES
from .json_fields import DocumentError, get, rate
from .texts import either, number_text, plural
from .working_set import absence, sweep_from_document

FORMAT = json_fields.FORMAT

# Per type of the document: the rates whose best is the non-fused ceiling,
# and the fused multiply-add rate where the type has one.
NON_FUSED_KEYS = ("add_ops_per_s", "multiply_ops_per_s", "mix_ops_per_s")
FUSED_KEY = "fma_flops_per_s"
SPREAD_KEYS = ("best", "median", "worst")
# How the picture names the compute figures.
FIGURE_WORDS = {"add_ops_per_s": "additions", "multiply_ops_per_s": "multiplications",
                "mix_ops_per_s": "mix of multiplies and adds", "fma_flops_per_s": "FMA"}

# The limits file is not a korvanta-bench --json document.
LimitsError = DocumentError


def _compute_keys(element_type):
    return NON_FUSED_KEYS + ((FUSED_KEY,) if element_type.fused else ())


class Ceiling:
    """A horizontal line: a compute rate in 10^9 operations per second."""

    def __init__(self, json_type, fused, rate):
        self.json_type = json_type   # "float", "double" or "int32"
        self.fused = fused
        self.rate = rate

    def name(self):
        """e.g. "single FMA" or "integer"."""
        return BY_JSON_NAME[self.json_type].key + (" FMA" if self.fused else "")

    @property
    def unit(self):
        return BY_JSON_NAME[self.json_type].rate_unit


class ReadLevel:
    """A diagonal: a read rate in 10^9 bytes per second."""

    def __init__(self, level, rate):
        self.level = level           # "L1", "L2", ..., "memory"
        self.rate = rate


class Disturbance:
    """A limit the document marks as disturbed: its worst reading far below
    its best, or a memory read below what the run's own cells reached."""

    def __init__(self, what, best, worst, unit, outcome):
        self.what = what             # e.g. "memory read", "single additions"
        self.best = best             # 10^9 per second, or None
        self.worst = worst
        self.unit = unit
        self.outcome = outcome       # "not drawn", or what it was left out of

    def sentence(self):
        """e.g. "memory read disturbed (best 87.5, worst 19.2 GB/s): not drawn"."""
        figures = ", ".join("%s %s" % (name, number_text(value))
                            for name, value in (("best", self.best), ("worst", self.worst))
                            if value is not None)
        return "%s disturbed%s: %s" % (self.what, " (%s %s)" % (figures, self.unit)
                                       if figures else "", self.outcome)


class AttainableCell:
    """A cell's bound of its exact work: the least time of one pass."""

    def __init__(self, json_type, iters, ops_per_byte, seconds):
        self.json_type = json_type
        self.iters = iters
        self.ops_per_byte = ops_per_byte
        self.seconds = seconds       # None where the document has null


class Cache:
    def __init__(self, level, kind, size, shared_by_cpus):
        self.level = level
        self.kind = kind
        self.bytes = size
        self.shared_by_cpus = shared_by_cpus


class MachineLimits:
    def __init__(self):
        self.source = None
        self.version = None
        self.cpu_model = None
        self.simd_target = None
        self.logical_cpus = None
        self.threads = None          # the whole team's, whose figures are drawn
        self.array_bytes = None
        self.caches = []
        self.ceilings = []           # Ceiling, non-fused then fused per type
        self.read_levels = []        # ReadLevel, ascending working sets
        self.memory_roof = None      # 10^9 bytes per second, or None
        self.disturbed = []          # Disturbance, in the document's order
        self.cells = None            # AttainableCell list; None without cells
        # Where memory starts, measured; None for a document without a sweep.
        self.working_set_sweep = None
        self.sweep_absence = None    # why there is none: "has working_set_sweep null", ...
        self.size_choice = None      # the reason --size auto gave, or None

    def ceiling(self, json_type, fused=False):
        return next((c for c in self.ceilings
                     if c.json_type == json_type and c.fused == fused), None)

    def machine_caches(self):
        """[(level, bytes in all)] per known level, ascending: every instance
        counts, as threads spread over all of them share a working set."""
        found = []
        for level in sorted({c.level for c in self.caches if c.bytes}):
            cache = max((c for c in self.caches if c.level == level and c.bytes),
                        key=lambda c: c.bytes)
            instances = 1
            if cache.shared_by_cpus and self.logical_cpus:
                instances = max(1, -(-self.logical_cpus // cache.shared_by_cpus))
            found.append((level, cache.bytes * instances))
        return found

    def last_level_cache(self):
        """(level, bytes in all) of the last-level cache, or None when unknown."""
        return (self.machine_caches() or [None])[-1]

    def machine_text(self):
        """The processor and SIMD target, e.g. "AMD EPYC, AVX-512"."""
        # A tab or a line end in the processor's name would break the line.
        model = " ".join(self.cpu_model.split()) if self.cpu_model else None
        parts = [model or "an unknown processor"]
        if self.simd_target:
            parts.append(self.simd_target)
        return ", ".join(parts)

    def description(self):
        """Where the ceilings come from, e.g. "korvanta-bench v0.04 on AMD
        EPYC, AVX-512, 2 threads"."""
        text = self.machine_text()
        if self.threads is not None:
            text += ", " + plural(self.threads, "thread")
        bench = "korvanta-bench" + (" " + self.version if self.version else "")
        return "%s on %s" % (bench, text)


class Spread:
    def __init__(self, best, median, worst, disturbed):
        self.best, self.median, self.worst = best, median, worst
        self.disturbed = disturbed


def _spread(parent, path, key):
    spread = get(parent, path, key, "object")
    at = json_fields.where(path, key)
    values = [rate(spread, at, name) for name in SPREAD_KEYS]
    # Documents from before the mark have none: nothing known disturbed.
    disturbed = get(spread, at, "disturbed", "flag", optional=True) or False
    return Spread(*values, disturbed)


def _giga(value):
    return None if value is None else value / 1e9


def _compute_ceilings(limits, compute, path):
    for element_type in ELEMENT_TYPES:
        json_type = element_type.json_name
        keys = _compute_keys(element_type)
        rates_path = "%s.%s" % (path, json_type)
        rates = get(compute, path, json_type, "object")
        spreads = {key: _spread(rates, rates_path, key) for key in keys}
        type_word = element_type.key
        usable = [spreads[key].best for key in NON_FUSED_KEYS
                  if spreads[key].best is not None and not spreads[key].disturbed]
        if usable:
            limits.ceilings.append(Ceiling(json_type, False, _giga(max(usable))))
        for key in keys:
            spread = spreads[key]
            if not spread.disturbed:
                continue
            # The non-fused ceiling is the best of three figures: one of them
            # disturbed leaves the others; the fused one is a line of its own.
            left_out = key != FUSED_KEY and usable
            limits.disturbed.append(Disturbance(
                "%s %s" % (type_word, FIGURE_WORDS[key]), _giga(spread.best),
                _giga(spread.worst), element_type.rate_unit,
                "left out of the %s ceiling" % type_word if left_out else "not drawn"))
        fused = spreads.get(FUSED_KEY)
        if fused is not None and fused.best is not None and not fused.disturbed:
            limits.ceilings.append(Ceiling(json_type, True, _giga(fused.best)))


def _read_levels(limits, team, path):
    for index, level in enumerate(get(team, path, "read_bytes_per_s", "list")):
        level_path = "%s.read_bytes_per_s[%d]" % (path, index)
        name = get(level, level_path, "level", "text")
        get(level, level_path, "working_set_bytes", "count", nullable=True)
        spread = _spread(level, level_path, "rate")
        if spread.disturbed:
            limits.disturbed.append(Disturbance("%s read" % name, _giga(spread.best),
                                                _giga(spread.worst), "GB/s", "not drawn"))
        elif spread.best is not None:
            limits.read_levels.append(ReadLevel(name, _giga(spread.best)))


def _attainable_cells(document):
    """The cells' attainable times, or None for a document without cells."""
    cells = get(document, "", "cells", "list", optional=True)
    if cells is None:
        return None
    found = []
    for index, cell in enumerate(cells):
        path = "cells[%d]" % index
        json_type = get(cell, path, "type", "text")
        if json_type not in JSON_NAMES:
            raise DocumentError("%s.type is %r, not %s" % (path, json_type, either(JSON_NAMES)))
        iters = get(cell, path, "compute_iters", "count")
        ops_per_byte = rate(cell, path, "ops_per_byte")
        seconds = rate(cell, path, "attainable_seconds", optional=True)
        found.append(AttainableCell(json_type, iters, ops_per_byte, seconds))
    return found


def _size_choice(document):
    """The reason --size auto gave for the array, or None without one."""
    choice = get(document, "", "size_choice", "object", nullable=True, optional=True)
    if choice is None:
        return None
    get(choice, "size_choice", "auto", "flag")
    get(choice, "size_choice", "array_bytes", "count")
    return get(choice, "size_choice", "reason", "text")


def limits_from_document(document, source):
    """MachineLimits from a parsed document; raises LimitsError."""
    json_fields.check_format(document)
    limits = MachineLimits()
    limits.source = source
    limits.version = get(document, "", "version", "text", nullable=True)
    machine = get(document, "", "machine", "object")
    limits.cpu_model = get(machine, "machine", "cpu_model", "text", nullable=True)
    limits.simd_target = get(machine, "machine", "simd_target", "text", nullable=True)
    limits.logical_cpus = get(machine, "machine", "logical_cpus", "count", nullable=True)
    for index, cache in enumerate(get(machine, "machine", "caches", "list")):
        path = "machine.caches[%d]" % index
        limits.caches.append(Cache(
            get(cache, path, "level", "count"),
            get(cache, path, "kind", "text", nullable=True),
            get(cache, path, "bytes", "count", nullable=True),
            get(cache, path, "shared_by_cpus", "count", nullable=True)))
    limits.array_bytes = get(document, "", "array_bytes", "count", nullable=True)
    limits.working_set_sweep = sweep_from_document(document)
    limits.sweep_absence = absence(document)
    # korvanta-bench's own verdict on its array: the same rule is applied
    # here to every array, the reports' too, so the flag is only checked.
    get(document, "", "array_served_by_cache", "flag", optional=True)
    limits.size_choice = _size_choice(document)

    teams = get(document, "", "teams", "list")
    if not teams:
        raise DocumentError("teams is empty")
    for index, team in enumerate(teams):
        get(team, "teams[%d]" % index, "threads", "count")
    # The whole team is the one with every thread.
    whole_at = max(range(len(teams)), key=lambda i: teams[i]["threads"])
    whole = teams[whole_at]
    path = "teams[%d]" % whole_at
    limits.threads = whole["threads"]
    _compute_ceilings(limits, get(whole, path, "compute", "object"), path + ".compute")
    _read_levels(limits, whole, path)
    # The roof is the best bandwidth anything reached in the run, the cells
    # included: a rate the machine gave, drawn even when the read is disturbed.
    limits.memory_roof = _giga(rate(document, "", "memory_roof_bytes_per_s"))
    limits.cells = _attainable_cells(document)
    return limits


def load_limits(path):
    """MachineLimits from a file; raises LimitsError (OSError for I/O)."""
    with open(path, "rb") as handle:
        data = handle.read()
    return limits_from_document(json_fields.parse_document(data), path)
