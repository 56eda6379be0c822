"""korvanta-bench's working-set sweep, as its document keeps it: the whole
team's read over working sets of growing size, the plateaus of that curve,
the size from which the read is memory's, and memory's read by threads.
The sweep is optional: documents from before it have none, and a run that
could not make it has null."""

from .json_fields import DocumentError, get, item, rate, where

SPREAD_KEYS = ("best", "median", "worst")


class Spread:
    """Best, median and worst of a read, in 10^9 bytes per second (None
    where the document has null)."""

    def __init__(self, best, median, worst):
        self.best, self.median, self.worst = best, median, worst


class Plateau:
    def __init__(self, name, from_bytes, to_bytes, rate, memory):
        self.name = name             # "L1", "L2", ..., "beyond L3" or "memory"
        self.from_bytes = from_bytes
        self.to_bytes = to_bytes
        self.rate = rate             # 10^9 bytes per second
        self.memory = memory


class WorkingSetSweep:
    def __init__(self):
        self.threads = None
        self.seconds = None
        self.repetitions = None
        self.cap_bytes = None
        self.stopped_at_cap = False
        self.settled = False
        self.reported_last_level_bytes = 0   # 0: the system reports none
        self.noise = None
        self.sizes = []              # bytes of the whole team's working set, ascending
        self.reads = []              # Spread, one per size
        self.plateaus = []           # Plateau, ascending
        self.memory_from_bytes = None
        self.memory_by_threads_bytes = None
        self.memory_by_threads = []  # (threads, Spread), in the document's order

    def largest(self):
        """The largest size read, or None when the sweep read none."""
        return self.sizes[-1] if self.sizes else None


def _spread(spread, at):
    values = [rate(spread, at, name) for name in SPREAD_KEYS]
    return Spread(*[None if value is None else value / 1e9 for value in values])


def _at_least(value, least, at):
    if value is not None and value < least:
        raise DocumentError("%s is %s, not %s or more" % (at, value, least))
    return value


def _sizes(sweep, path):
    sizes = get(sweep, path, "sizes_bytes", "list")
    at = where(path, "sizes_bytes")
    found = []
    for index in range(len(sizes)):
        size = _at_least(item(sizes, at, index, "count"), 1, where(at, index))
        if found and not size > found[-1]:
            raise DocumentError("%s is not ascending at [%d]" % (at, index))
        found.append(size)
    return found


def _plateau(plateau, path):
    found = Plateau(get(plateau, path, "name", "text"),
                    _at_least(get(plateau, path, "from_bytes", "count"), 1,
                              where(path, "from_bytes")),
                    get(plateau, path, "to_bytes", "count"),
                    rate(plateau, path, "read_bytes_per_s"),
                    get(plateau, path, "memory", "flag"))
    if found.to_bytes < found.from_bytes:
        raise DocumentError("%s ends before it starts (to_bytes %d, from_bytes %d)"
                            % (path, found.to_bytes, found.from_bytes))
    if found.rate is None:
        raise DocumentError("%s.read_bytes_per_s is null" % path)
    found.rate /= 1e9
    return found


def absence(document):
    """Why the document has no sweep, to follow its name ("bench.json has
    ..."), or None when it has one."""
    if "working_set_sweep" not in document:
        return "has no working_set_sweep (written before korvanta-bench measured one)"
    if document["working_set_sweep"] is None:
        return "has working_set_sweep null (korvanta-bench could not measure it)"
    return None


def sweep_from_document(document):
    """The document's WorkingSetSweep, or None when it has none (the key
    absent or null); raises DocumentError for a sweep that is unusable."""
    path = "working_set_sweep"
    raw = get(document, "", path, "object", nullable=True, optional=True)
    if raw is None:
        return None
    sweep = WorkingSetSweep()
    sweep.threads = _at_least(get(raw, path, "threads", "count"), 1, path + ".threads")
    sweep.seconds = _at_least(get(raw, path, "seconds", "number", nullable=True), 0,
                              path + ".seconds")
    sweep.repetitions = _at_least(get(raw, path, "repetitions", "count"), 1,
                                  path + ".repetitions")
    sweep.cap_bytes = get(raw, path, "cap_bytes", "count")
    sweep.stopped_at_cap = get(raw, path, "stopped_at_cap", "flag")
    sweep.settled = get(raw, path, "settled", "flag")
    sweep.reported_last_level_bytes = _at_least(
        get(raw, path, "sysfs_last_level_bytes", "count"), 0, path + ".sysfs_last_level_bytes")
    sweep.noise = _at_least(get(raw, path, "noise", "number"), 0, path + ".noise")
    sweep.sizes = _sizes(raw, path)
    reads = get(raw, path, "read_bytes_per_s", "list")
    if len(reads) != len(sweep.sizes):
        raise DocumentError("%s.read_bytes_per_s has %d entries for %d sizes_bytes"
                            % (path, len(reads), len(sweep.sizes)))
    at = path + ".read_bytes_per_s"
    sweep.reads = [_spread(item(reads, at, index, "object"), where(at, index))
                   for index in range(len(reads))]
    plateaus = get(raw, path, "plateaus", "list")
    at = path + ".plateaus"
    sweep.plateaus = [_plateau(item(plateaus, at, index, "object"), where(at, index))
                      for index in range(len(plateaus))]
    sweep.memory_from_bytes = _at_least(
        get(raw, path, "memory_from_bytes", "count", nullable=True), 1,
        path + ".memory_from_bytes")
    sweep.memory_by_threads_bytes = get(raw, path, "memory_by_threads_bytes", "count")
    by_threads = get(raw, path, "memory_by_threads", "list")
    for index in range(len(by_threads)):
        at = where(path + ".memory_by_threads", index)
        entry = item(by_threads, path + ".memory_by_threads", index, "object")
        threads = _at_least(get(entry, at, "threads", "count"), 1, at + ".threads")
        spread_at = at + ".read_bytes_per_s"
        sweep.memory_by_threads.append(
            (threads, _spread(get(entry, at, "read_bytes_per_s", "object"), spread_at)))
    return sweep
