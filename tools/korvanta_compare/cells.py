"""The cells of a sweep and the measurements of one side, whatever they were
read from."""

import math

import numpy

from korvanta_plot.element_types import JSON_NAMES


def ordered(keys):
    """Cell keys (type, compute_iters) in type order, then iteration order as
    given: the order of every table and list this tool writes."""
    return sorted(keys, key=lambda key: (JSON_NAMES.index(key[0]), 0))


def shape_text(keys):
    """A cell layout in words, e.g. "26 iteration counts (0 to 512) x float,
    double, int32", to tell two layouts apart in a refusal."""
    types = [t for t in JSON_NAMES if any(k[0] == t for k in keys)]
    iters = {t: [i for k, i in keys if k == t] for t in types}
    first = iters[types[0]] if types else []
    if types and all(iters[t] == first for t in types):
        span = " (%d to %d)" % (first[0], first[-1]) if first else ""
        return "%d iteration counts%s x %s" % (len(first), span, ", ".join(types))
    return "%d cells (%s)" % (len(keys), "; ".join(
        "%s: %d iteration counts" % (t, len(iters[t])) for t in types))


def measured(value):
    """A rate that counts as a measurement: finite and positive."""
    return value is not None and math.isfinite(value) and value > 0.0


class Setup:
    """What a measurement was made with, as far as its input tells: None
    where it does not (a report names no SIMD target or processor)."""

    FIELDS = (("array_bytes", "array size"), ("threads", "threads"),
              ("simd_target", "SIMD target"), ("cpu_model", "processor"),
              ("version", "version"))

    def __init__(self, **values):
        for field, _ in self.FIELDS:
            setattr(self, field, values.get(field))

    def as_dict(self):
        return {field: getattr(self, field) for field, _ in self.FIELDS}


class Input:
    """One file, or one command's report: its cells and one list of rates
    per run (a report is one run, a korvanta-bench document one per sweep).
    Rates are in 10^9 operations per second, NaN where a run has none."""

    def __init__(self, source, kind, keys, ops_per_byte, runs, setup, unstable=0):
        self.source = source
        self.kind = kind              # "report" or "korvanta-bench document"
        self.keys = keys              # [(type, compute_iters)], in ordered() order
        self.ops_per_byte = ops_per_byte
        self.runs = runs              # [[rate per key]]
        self.setup = setup
        self.unstable = unstable      # cells the document marks unstable


class Side:
    """The baseline or the contender: the runs of its inputs, as a matrix of
    runs x cells."""

    def __init__(self, name, inputs, label=None):
        self.name = name
        self.inputs = inputs
        self.label = label            # how to name the side, else its inputs' names
        self.keys = inputs[0].keys
        self.ops_per_byte = inputs[0].ops_per_byte
        self.rates = numpy.array([run for source in inputs for run in source.runs],
                                 dtype=float).reshape(-1, len(self.keys))

    @property
    def run_count(self):
        return self.rates.shape[0]

    def description(self):
        """E.g. "a1.txt, a2.txt (2 runs)" or "bench.json (5 sweeps)"."""
        names = self.label or ", ".join(source.source for source in self.inputs)
        sweeps = all(source.kind != "report" for source in self.inputs)
        noun = "sweep" if sweeps else "run"
        count = self.run_count
        return "%s (%d %s%s)" % (names, count, noun, "" if count == 1 else "s")
