"""The attainable curve: per type, the rate each cell could reach at the
bound of its exact work (korvanta-bench's attainable time), which a point
is measured against. It belongs to korvanta-bench's array: a run of
another size is not held to it."""

from .element_types import BY_JSON_NAME
from .texts import size_text


def curves(limits):
    """{json type: [(operations per byte, 10^9 operations per second)]} in
    the document's cell order; types without attainable times left out."""
    found = {}
    if not limits.cells or limits.array_bytes is None:
        return found
    for cell in limits.cells:
        if cell.seconds is None:
            continue
        # The cell's credited operations over its least time.
        rate = cell.ops_per_byte * limits.array_bytes / cell.seconds / 1e9
        found.setdefault(cell.json_type, []).append((cell.ops_per_byte, rate))
    for points in found.values():
        points.sort()
    return found


def why_not_drawn(run, limits):
    """Why the curve of these limits does not belong to this run, or None
    when it does."""
    if limits.cells is None:
        return "the limits file has no cells"
    if not curves(limits):
        return "the limits file has no attainable times"
    if run.memory_bytes is None:
        return "%s does not give its working memory" % run.label
    if run.memory_bytes != limits.array_bytes:
        return "korvanta-bench measured a %s array, %s has %s" % (
            size_text(limits.array_bytes), run.label, size_text(run.memory_bytes))
    return None


def legend_text(json_type):
    """e.g. "single precision attainable (bound of its exact work)"."""
    return "%s attainable (bound of its exact work)" % BY_JSON_NAME[json_type].label
