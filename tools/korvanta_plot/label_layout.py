"""Keeping the labels of lines apart: each label tries its places in turn and
takes the first one inside the axes that no label placed before it covers.
Labels along diagonals are turned, so they are compared as turned rectangles,
not by the upright boxes around them, which would overlap far too often."""

import math

# Free space kept around every label, in pixels.
PADDING = 2.0


class LineLabel:
    """A text on the axes and the places it may take, best first: data
    positions (x, y, raised), raised by that many text heights."""

    def __init__(self, text, positions):
        self.text = text
        self.positions = positions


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


def _set_place(text, axes, place, height):
    x, y, raised = place
    if raised:
        sx, sy = axes.transData.transform((x, y))
        x, y = axes.transData.inverted().transform((sx, sy + raised * height))
    text.set_position((x, y))


def place_labels(figure, axes, labels):
    """Moves each label to its first place that stays inside the axes and
    that no label placed before it covers; a label without such a place keeps
    its first one. Needs the layout done, so it draws the figure once."""
    figure.canvas.draw()
    renderer = figure.canvas.get_renderer()
    frame = axes.get_window_extent(renderer)
    taken = []
    for label in labels:
        _, height, _ = renderer.get_text_width_height_descent(
            label.text.get_text(), label.text.get_fontproperties(), ismath=False)
        for place in label.positions + [label.positions[0]]:
            _set_place(label.text, axes, place, height + PADDING)
            shape = corners(label.text, renderer)
            inside = all(frame.x0 <= x <= frame.x1 and frame.y0 <= y <= frame.y1
                         for x, y in shape)
            if inside and all(separated(shape, other) for other in taken):
                break
        taken.append(shape)
