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


def _report_caveats(report, limits, cache):
    found = []
    if _too_small(report.memory_bytes, cache):
        found.append("the %d MB working array is under %s: its \"memory\" points partly "
                     "come from cache" % (report.memory_mb, _cache_text(cache)))
    for series in report.series:
        ceiling = limits.ceiling(series.json_name)
        if ceiling is None:
            continue
        count, worst = _above([rate for _, rate in series.points()], ceiling.rate)
        if count:
            text = ("%s above the %s ceiling of %s %s (up to %.2f times)"
                    % (plural(count, "%s rate" % series.label), series.label,
                       number_text(ceiling.rate), series.rate_unit, worst))
            if series.key == "integer":
                text += ("; the report credits 2N+1 operations per element, more than "
                         "the integer work regrouped")
            found.append(text)
    if limits.memory_roof is not None:
        bandwidths = [b for s in report.series for b in s.bandwidth if plottable(b)]
        count, worst = _above(bandwidths, limits.memory_roof)
        if count:
            found.append("%s above the memory roof of %s GB/s (up to %.2f times)"
                         % (plural(count, "bandwidth"), number_text(limits.memory_roof),
                            worst))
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
    for report in reports:
        for text in _report_caveats(report, limits, cache):
            runs_of.setdefault(text, []).append(report.source)
    for text, sources in runs_of.items():
        found.append(", ".join(sources) + ": " + text if len(reports) > 1 else text)
    return found
