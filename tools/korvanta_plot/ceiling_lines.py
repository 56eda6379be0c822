"""Which limit lines share a label, and which share a place in the picture.

Ceilings of one machine within 1 % of each other are one line with one
label that names them all ("single 466, FMA 465 GFLOPS; integer 466
GIOPS"). Lines too close to tell apart in the picture (of different
machines, or just over 1 % apart) are drawn as one, in turns of their
colours, so that none hides another; the legend says so."""

import math

from .texts import number_text

# Limits within this ratio of the lowest one of their group share a label.
SHARED_LABEL_RATIO = 1.01
# Lines closer than this share of the vertical axis' decades (about 2
# pixels of the picture's axes) would be drawn over each other.
MEETING_SHARE = 0.004


class Member:
    """One limit on a line: its words, value and how it is drawn alone."""

    def __init__(self, name, figure, value, unit, colour, style, order):
        self.name = name             # "single", "double", "L2", "memory roof", ...
        self.figure = figure         # "FMA" or ""
        self.value = value           # 10^9 per second
        self.unit = unit             # "GFLOPS", "GIOPS", "GB/s"
        self.colour = colour
        self.style = style           # "non-fused", "fused", "read", "roof"
        self.order = order           # place among the members of a shared label


class LineGroup:
    """Limits of one machine that share a line and a label."""

    def __init__(self, members, machine):
        self.members = sorted(members, key=lambda m: m.order)
        self.machine = machine       # index of the machine whose limits these are

    @property
    def value(self):
        """The line's height (rate) or slope (bandwidth): the best member's."""
        return max(m.value for m in self.members)

    def colours(self):
        found = []
        for member in self.members:
            if member.colour not in found:
                found.append(member.colour)
        return found

    def label(self):
        """The shared label: each member's value, the name said once per run
        of members of one name, the unit once per run of one unit."""
        runs = []                    # (unit, [texts])
        previous = None
        for member in self.members:
            words = [member.name if member.name != previous else None,
                     member.figure or None, number_text(member.value)]
            previous = member.name
            text = " ".join(word for word in words if word)
            if runs and runs[-1][0] == member.unit:
                runs[-1][1].append(text)
            else:
                runs.append((member.unit, [text]))
        return "; ".join("%s %s" % (", ".join(texts), unit) for unit, texts in runs)


def share_labels(members, machine):
    """The members of one machine's lines of one kind in groups: each group
    within SHARED_LABEL_RATIO of its lowest value, groups in rising order."""
    groups = []
    current = []
    for member in sorted(members, key=lambda m: m.value):
        if current and member.value > current[0].value * SHARED_LABEL_RATIO:
            groups.append(LineGroup(current, machine))
            current = []
        current.append(member)
    if current:
        groups.append(LineGroup(current, machine))
    return groups


def meeting(groups, decades):
    """Groups of lines of one kind (of any machine) in clusters of those
    that meet in a picture whose vertical axis spans `decades`: each
    within MEETING_SHARE of the decades of the next."""
    gap = decades * MEETING_SHARE
    clusters = []
    for group in sorted(groups, key=lambda g: g.value):
        if clusters and math.log10(group.value / clusters[-1][-1].value) < gap:
            clusters[-1].append(group)
        else:
            clusters.append([group])
    return clusters


def cluster_colours(cluster):
    found = []
    for group in cluster:
        for colour in group.colours():
            if colour not in found:
                found.append(colour)
    return found


def cluster_style(cluster, preference):
    """The style of a line drawn for several limits: the first style in
    `preference` that any member has."""
    styles = {m.style for group in cluster for m in group.members}
    return next(style for style in preference if style in styles)


def in_turns(colours, dash):
    """Per colour, a dash pattern (offset, (on, off)) in points that draws
    the colours one after the other along one line."""
    count = len(colours)
    period = dash * count
    return [(colour, ((period - index * dash) % period, (dash, dash * (count - 1))))
            for index, colour in enumerate(colours)]
