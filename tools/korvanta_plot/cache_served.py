"""Whether an array is read from memory or partly from cache. A limits file
with a working-set sweep says where memory starts on that machine, as
measured: caches can hold far more than the system reports (a virtual
machine's vCPUs spread over many cache slices, stacked cache). Without a
sweep the last-level cache the system reports is all there is to go by."""

from .texts import binary_size_text, size_text

# Without a sweep: an array is read from memory only when it is well larger
# than the reported last-level cache; below about four times, part of it
# stays cached.
CACHE_MULTIPLE = 4
SERVED_BY_CACHE = "the array is partly served by cache"


class CacheServed:
    """Why an array is taken as partly served by cache: measured is True
    when the sweep says so, False when only the reported cache does."""

    def __init__(self, measured, bound_text):
        self.measured = measured
        # What the array lies under, e.g. "below the 1.5 GiB from which its
        # working-set sweep found memory's plateau".
        self.bound_text = bound_text

    def size_text(self, count):
        """A size in the words of the bound: KiB, MiB, GiB as the sweep's,
        else the KB, MB, GB korvanta-cpu calls them."""
        return binary_size_text(count) if self.measured else size_text(count)


def _sweep_bound(sweep, whose):
    """The size below which the sweep shows cache, as words, or None when
    the sweep read nothing. whose: "its" or "korvanta-bench's"."""
    if sweep.memory_from_bytes is not None:
        return sweep.memory_from_bytes, ("the %s from which %s working-set sweep found "
                                         "memory's plateau"
                                         % (binary_size_text(sweep.memory_from_bytes), whose))
    largest = sweep.largest()
    if largest is None:
        return None
    # Not settled: the read still fell at the largest size, so memory lies
    # beyond it; settled without a plateau: where it lies is not known.
    how = "with the read still falling" if not sweep.settled else \
        "without finding memory's plateau"
    return largest, "the %s where %s working-set sweep stopped %s" % (
        binary_size_text(largest), whose, how)


def cache_served(array_bytes, limits, whose="its"):
    """A CacheServed when an array of array_bytes on the machine of these
    limits is partly served by cache, else None (also when nothing tells)."""
    if array_bytes is None:
        return None
    sweep = limits.working_set_sweep
    bound = _sweep_bound(sweep, whose) if sweep is not None else None
    if bound is not None:
        size, words = bound
        return CacheServed(True, "below " + words) if array_bytes < size else None
    cache = limits.last_level_cache()
    if cache is None or array_bytes >= CACHE_MULTIPLE * cache[1]:
        return None
    level, size = cache
    why = "the limits file's working-set sweep read no size" if sweep is not None else \
        "the limits file has no working-set sweep"
    return CacheServed(False, "under %d times the %s last-level cache (L%d) that the system "
                       "reports (%s)" % (CACHE_MULTIPLE, size_text(size), level, why))


def measured_cache_served(limits):
    """The CacheServed of the limits' own array when the sweep shows it, else
    None: only a measurement renames the memory roof."""
    found = cache_served(limits.array_bytes, limits)
    return found if found is not None and found.measured else None


def roof_name(limits, whose="this"):
    """What the roof of these limits is: "memory roof", or below where
    memory starts "cache-served read of this 256 MiB array"."""
    if measured_cache_served(limits) is None:
        return "memory roof"
    return "cache-served read of %s %s array" % (whose, binary_size_text(limits.array_bytes))
