"""What bounds a user's point on a machine's roofline: memory (the memory
roof at the point's operations per byte) or a compute ceiling, and how far
below that bound the point sits."""

from .cache_served import measured_cache_served
from .texts import number_text


class Bound:
    def __init__(self, name, rate, detail):
        self.name = name             # "memory" or a ceiling's name, e.g. "single FMA"
        self.rate = rate             # the bound's rate at the point, 10^9 per second
        self.detail = detail         # e.g. "102 GB/s" or "466 GFLOPS"


def _memory_rate(limits):
    """The machine's memory bandwidth: its roof, else its memory read."""
    if limits.memory_roof is not None:
        return limits.memory_roof
    return next((level.rate for level in limits.read_levels if level.level == "memory"), None)


def bound_of(point, limits):
    """The lower of the memory roof and the highest ceiling of the point's
    type (of every type for a point without one) at the point; None when
    the limits hold neither."""
    ceilings = [c for c in limits.ceilings
                if point.json_type is None or c.json_type == point.json_type]
    peak = max(ceilings, key=lambda c: c.rate, default=None)
    memory = _memory_rate(limits)
    at_memory = memory * point.ops_per_byte if memory is not None else None
    if at_memory is not None and (peak is None or at_memory <= peak.rate):
        return Bound("memory", at_memory, "%s GB/s" % number_text(memory))
    if peak is None:
        return None
    return Bound(peak.name(), peak.rate, "%s %s" % (number_text(peak.rate), peak.unit))


def percent_text(share):
    return "%.0f %%" % (share * 100) if share >= 0.1 else "%.2g %%" % (share * 100)


def share_text(point, limits):
    """e.g. "42 % of memory (102 GB/s)" or "61 % of the single FMA peak
    (466 GFLOPS)"; None without a bound."""
    bound = bound_of(point, limits)
    if bound is None:
        return None
    share = percent_text(point.rate / bound.rate)
    if bound.name == "memory":
        # Below where memory starts the roof is the array's read from cache.
        what = "the cache-served read" if measured_cache_served(limits) else "memory"
        return "%s of %s (%s)" % (share, what, bound.detail)
    return "%s of the %s peak (%s)" % (share, bound.name, bound.detail)
