"""The machine's own limits, from the document `korvanta-bench --json FILE`
writes: compute ceilings per type, the read rate of each cache level and of
memory, the memory roof and the caches."""

import json

from .texts import plural

FORMAT = "korvanta-bench 1"

# Per type of the document: the rates whose best is the non-fused ceiling,
# and the fused multiply-add rate where the type has one.
NON_FUSED_KEYS = ("add_ops_per_s", "multiply_ops_per_s", "mix_ops_per_s")
FUSED_KEY = "fma_flops_per_s"
COMPUTE_KEYS = {"float": NON_FUSED_KEYS + (FUSED_KEY,),
                "double": NON_FUSED_KEYS + (FUSED_KEY,),
                "int32": NON_FUSED_KEYS}
SPREAD_KEYS = ("best", "median", "worst")


class LimitsError(Exception):
    """The file is not a korvanta-bench --json document."""


class Ceiling:
    """A horizontal line: a compute rate in 10^9 operations per second."""

    def __init__(self, json_type, fused, rate):
        self.json_type = json_type   # "float", "double" or "int32"
        self.fused = fused
        self.rate = rate


class ReadLevel:
    """A diagonal: a read rate in 10^9 bytes per second."""

    def __init__(self, level, rate):
        self.level = level           # "L1", "L2", ..., "memory"
        self.rate = rate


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

    def ceiling(self, json_type, fused=False):
        return next((c for c in self.ceilings
                     if c.json_type == json_type and c.fused == fused), None)

    def last_level_cache(self):
        """(level, bytes in all) of the last-level cache, or None when unknown.
        Every instance counts: threads spread over all of them share the array."""
        known = [c for c in self.caches if c.bytes]
        if not known:
            return None
        top = max(c.level for c in known)
        cache = max((c for c in known if c.level == top), key=lambda c: c.bytes)
        instances = 1
        if cache.shared_by_cpus and self.logical_cpus:
            instances = max(1, -(-self.logical_cpus // cache.shared_by_cpus))
        return top, cache.bytes * instances

    def description(self):
        """Where the ceilings come from, e.g. "korvanta-bench v0.04 on AMD
        EPYC, AVX-512, 2 threads"."""
        parts = [self.cpu_model or "an unknown processor"]
        if self.simd_target:
            parts.append(self.simd_target)
        if self.threads is not None:
            parts.append(plural(self.threads, "thread"))
        bench = "korvanta-bench" + (" " + self.version if self.version else "")
        return "%s on %s" % (bench, ", ".join(parts))


def _get(parent, path, key, kind, nullable=False):
    """parent[key], which must be of the kind named ("object", "list", "text",
    "count": a whole number, "number"); raises LimitsError naming the path."""
    where = "%s.%s" % (path, key) if path else key
    if not isinstance(parent, dict) or key not in parent:
        raise LimitsError("%s is missing" % where)
    value = parent[key]
    if value is None and nullable:
        return None
    if not _is_kind(value, kind):
        raise LimitsError("%s is not %s%s" % (where, KIND_NAMES[kind],
                                             " or null" if nullable else ""))
    return int(value) if kind == "count" else value


def _rate(parent, path, key):
    """A rate in operations or bytes per second: positive, or null."""
    value = _get(parent, path, key, "number", nullable=True)
    if value is not None and not value > 0:
        raise LimitsError("%s.%s is not a positive rate" % (path, key))
    return value


def _best_of_spread(parent, path, key):
    spread = _get(parent, path, key, "object")
    for name in SPREAD_KEYS:
        _rate(spread, "%s.%s" % (path, key), name)
    return spread["best"]


KIND_NAMES = {"object": "an object", "list": "a list", "text": "text",
              "count": "a whole number", "number": "a number"}


def _is_kind(value, kind):
    # JSON true and false are no numbers, though Python's bool is an int.
    if isinstance(value, bool):
        return False
    if kind in ("count", "number") and not isinstance(value, (int, float)):
        return False
    if kind == "count":
        # A writer may print a byte count as 4.9152e+04: still a whole number.
        return isinstance(value, int) or value.is_integer()
    return isinstance(value, {"object": dict, "list": list, "text": str,
                              "number": (int, float)}[kind])


def _giga(value):
    return None if value is None else value / 1e9


def limits_from_document(document, source):
    """MachineLimits from a parsed document; raises LimitsError."""
    if not isinstance(document, dict):
        raise LimitsError("not a JSON object")
    found = document.get("format")
    if found != FORMAT:
        raise LimitsError("format is %s, not %r" % (json.dumps(found) if "format" in document
                                                    else "missing", FORMAT))
    limits = MachineLimits()
    limits.source = source
    limits.version = _get(document, "", "version", "text", nullable=True)
    machine = _get(document, "", "machine", "object")
    limits.cpu_model = _get(machine, "machine", "cpu_model", "text", nullable=True)
    limits.simd_target = _get(machine, "machine", "simd_target", "text", nullable=True)
    limits.logical_cpus = _get(machine, "machine", "logical_cpus", "count", nullable=True)
    for index, cache in enumerate(_get(machine, "machine", "caches", "list")):
        path = "machine.caches[%d]" % index
        limits.caches.append(Cache(
            _get(cache, path, "level", "count"),
            _get(cache, path, "kind", "text", nullable=True),
            _get(cache, path, "bytes", "count", nullable=True),
            _get(cache, path, "shared_by_cpus", "count", nullable=True)))
    limits.array_bytes = _get(document, "", "array_bytes", "count", nullable=True)

    teams = _get(document, "", "teams", "list")
    if not teams:
        raise LimitsError("teams is empty")
    for index, team in enumerate(teams):
        _get(team, "teams[%d]" % index, "threads", "count")
    # The whole team is the one with every thread.
    whole_at = max(range(len(teams)), key=lambda i: teams[i]["threads"])
    whole = teams[whole_at]
    path = "teams[%d]" % whole_at
    limits.threads = whole["threads"]

    compute = _get(whole, path, "compute", "object")
    for json_type, keys in COMPUTE_KEYS.items():
        rates_path = "%s.compute.%s" % (path, json_type)
        rates = _get(compute, path + ".compute", json_type, "object")
        best = {key: _best_of_spread(rates, rates_path, key) for key in keys}
        non_fused = [best[key] for key in NON_FUSED_KEYS if best[key] is not None]
        if non_fused:
            limits.ceilings.append(Ceiling(json_type, False, _giga(max(non_fused))))
        if best.get(FUSED_KEY) is not None:
            limits.ceilings.append(Ceiling(json_type, True, _giga(best[FUSED_KEY])))

    for index, level in enumerate(_get(whole, path, "read_bytes_per_s", "list")):
        level_path = "%s.read_bytes_per_s[%d]" % (path, index)
        name = _get(level, level_path, "level", "text")
        _get(level, level_path, "working_set_bytes", "count", nullable=True)
        rate = _best_of_spread(level, level_path, "rate")
        if rate is not None:
            limits.read_levels.append(ReadLevel(name, _giga(rate)))

    limits.memory_roof = _giga(_rate(document, "", "memory_roof_bytes_per_s"))
    return limits


def load_limits(path):
    """MachineLimits from a file; raises LimitsError (OSError for I/O)."""
    with open(path, "rb") as handle:
        data = handle.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise LimitsError("not UTF-8 text, so not JSON") from None
    if not text.strip():
        raise LimitsError("the file is empty")

    def no_constant(name):
        raise LimitsError("%s is no JSON number" % name)

    try:
        document = json.loads(text, parse_constant=no_constant)
    except json.JSONDecodeError as error:
        raise LimitsError("not JSON (%s)" % error) from None
    return limits_from_document(document, path)
