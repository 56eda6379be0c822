"""Where a reader of the picture would be misled: arrays that fit in the
last-level cache, and rates above a ceiling the machine was measured at."""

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


def caveats(reports, limits):
    """The warnings, one sentence each; with several runs each names the runs
    it is about, once for all of them."""
    if limits is None:
        return []
    cache = limits.last_level_cache()
    found = []
    if _too_small(limits.array_bytes, cache):
        found.append("korvanta-bench read memory on a %s array, under %s: its memory roof "
                     "is partly a cache rate" % (size_text(limits.array_bytes),
                                                 _cache_text(cache)))
    runs_of = {}
    kinds = set()
    for report in reports:
        sentences = []
        if _too_small(report.memory_bytes, cache):
            sentences.append("the %d MB working array is under %s: its \"memory\" points "
                             "partly come from cache" % (report.memory_mb, _cache_text(cache)))
        for kind, sentence in _rates_above(report, limits):
            kinds.add(kind)
            sentences.append(sentence)
        for sentence in sentences:
            runs_of.setdefault(sentence, []).append(report.source)
    for sentence, sources in runs_of.items():
        found.append(", ".join(sources) + ": " + sentence if len(reports) > 1 else sentence)
    if "integer" in kinds:
        found.append(INTEGER_CREDIT)
    return found
