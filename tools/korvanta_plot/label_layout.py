"""Keeping labels apart: each label tries its places in turn and takes the
first one inside the axes that no label placed before it covers. A line's
places are all on or right beside its line (above or below it, further
along it), so a label that finds no free place still names the right line.
Labels along diagonals are turned, so they are compared as turned
rectangles, not by the upright boxes around them, which would overlap far
too often."""

import math

# Free space kept around every label, in pixels.
PADDING = 2.0
# The data's lines are checked against labels at points this far apart.
SAMPLE_PIXELS = 3.0
# The drawing order of a label that could not keep clear of the data: above
# the measured points (5) and below the user's points (7).
ABOVE_DATA = 6


class Place:
    """A data position for a label, how the text stands to it, and for a
    turned label its angle in data coordinates there."""

    def __init__(self, x, y, ha, va, rotation=None):
        self.x, self.y, self.ha, self.va = x, y, ha, va
        self.rotation = rotation


class LineLabel:
    """A text on the axes and the places it may take, best first. kind and
    value say what it labels: ("horizontal", rate), ("diagonal", bandwidth)
    or ("point", None). span, for a line's label: the line's first and
    last intensity, which the label stays between."""

    def __init__(self, text, places, kind, value, span=None):
        self.text = text
        self.places = places
        self.kind = kind
        self.value = value
        self.span = span


def corners(text, renderer):
    """The four corners of a text on the screen, turned as it is drawn."""
    width, height, _ = renderer.get_text_width_height_descent(
        text.get_text(), text.get_fontproperties(), ismath=False)
    left = {"left": 0.0, "center": -width / 2, "right": -width}[text.get_horizontalalignment()]
    bottom = {"bottom": 0.0, "baseline": 0.0, "center": -height / 2,
              "center_baseline": -height / 2, "top": -height}[text.get_verticalalignment()]
    x0, y0 = left - PADDING, bottom - PADDING
    x1, y1 = left + width + PADDING, bottom + height + PADDING
    angle = math.radians(text.get_rotation())
    cos, sin = math.cos(angle), math.sin(angle)
    ax, ay = text.get_transform().transform(text.get_position())
    return [(ax + x * cos - y * sin, ay + x * sin + y * cos)
            for x, y in ((x0, y0), (x1, y0), (x1, y1), (x0, y1))]


def separated(first, second):
    """True when a line along an edge of either rectangle parts them."""
    for shape in (first, second):
        for (x0, y0), (x1, y1) in zip(shape, shape[1:] + shape[:1]):
            normal = (y0 - y1, x1 - x0)
            a = [normal[0] * x + normal[1] * y for x, y in first]
            b = [normal[0] * x + normal[1] * y for x, y in second]
            if max(a) <= min(b) or max(b) <= min(a):
                return True
    return False


def set_place(text, place):
    text.set_position((place.x, place.y))
    text.set_horizontalalignment(place.ha)
    text.set_verticalalignment(place.va)
    if place.rotation is not None:
        text.set_rotation(place.rotation)


def _screen_samples(axes, paths):
    """Points every few pixels along the data's polylines, on the screen."""
    import numpy
    found = []
    for xs, ys in paths:
        screen = axes.transData.transform(numpy.column_stack([xs, ys]))
        found.append(screen)
        for start, end in zip(screen[:-1], screen[1:]):
            steps = int(numpy.hypot(*(end - start)) / SAMPLE_PIXELS)
            if steps > 1:
                share = numpy.linspace(0.0, 1.0, steps)[:, None]
                found.append(start + share * (end - start))
    return numpy.concatenate(found) if found else numpy.zeros((0, 2))


def _covers(shape, samples):
    """True when the (turned) rectangle holds any of the sample points."""
    if not len(samples):
        return False
    import numpy
    origin = numpy.array(shape[0])
    along = numpy.array(shape[1]) - origin
    across = numpy.array(shape[3]) - origin
    relative = samples - origin
    a = relative @ along / (along @ along)
    b = relative @ across / (across @ across)
    return bool(numpy.any((a >= 0) & (a <= 1) & (b >= 0) & (b <= 1)))


def place_labels(figure, axes, labels, data_paths=()):
    """Moves each label to its first place that stays inside the axes
    (within its line's span), that no label placed before it covers, and
    that leaves the data drawn along data_paths ((xs, ys) polylines)
    visible; failing that, to its first place clear of other labels alone;
    failing that, it keeps its first place. Needs the layout done, so it
    draws the figure once."""
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    frame = axes.get_window_extent(renderer)
    samples = _screen_samples(axes, data_paths)
    taken = []
    for label in labels:
        x0, x1 = frame.x0, frame.x1
        if label.span:
            # Along its own line only: not beyond where the line starts or ends.
            x0 = max(x0, axes.transData.transform((label.span[0], 1.0))[0] - PADDING)
            x1 = min(x1, axes.transData.transform((label.span[1], 1.0))[0] + PADDING)
        chosen = None
        for clear_of_data in (True, False):
            for place in label.places:
                set_place(label.text, place)
                shape = corners(label.text, renderer)
                inside = all(x0 <= x <= x1 and frame.y0 <= y <= frame.y1 for x, y in shape)
                if inside and all(separated(shape, other) for other in taken) and \
                        not (clear_of_data and _covers(shape, samples)):
                    chosen = place
                    break
            if chosen is not None:
                break
        set_place(label.text, chosen or label.places[0])
        if not clear_of_data or chosen is None:
            # On top of the data it could not avoid: legible, the data
            # showing through its veil.
            label.text.set_zorder(ABOVE_DATA)
        taken.append(corners(label.text, renderer))
