"""The machines a roofline picture is drawn under: which runs each limits
document serves, and the colour its lines take."""

from . import attainable
from .picture_style import run_colour


def pairs_of(reports, limits):
    """(report, its limits or None) per report: limits is None, one
    MachineLimits for all reports, or a list with one per report."""
    if isinstance(limits, (list, tuple)):
        if len(limits) != len(reports):
            raise ValueError("%d limits for %d reports" % (len(limits), len(reports)))
        return list(zip(reports, limits))
    return [(report, limits) for report in reports]


class Machine:
    """One limits document and the runs drawn under it."""

    def __init__(self, limits, runs, colour):
        self.limits = limits
        self.runs = runs             # the reports paired with it
        self.colour = colour         # every line's colour, or None: by kind

    def name(self):
        return ", ".join(run.label for run in self.runs)

    def top(self):
        return max([c.rate for c in self.limits.ceilings] or [None], key=lambda v: v or 0)

    def meet(self):
        """The bandwidth where the ceilings start: the roof, else the best read."""
        return self.limits.memory_roof or max(
            (level.rate for level in self.limits.read_levels), default=None)

    def curves(self):
        """The attainable curves, when a run of this machine has its array."""
        if any(attainable.why_not_drawn(run, self.limits) is None for run in self.runs):
            return attainable.curves(self.limits)
        return {}


def machines_of(reports, pairs):
    """A Machine per limits document of the pairs, in the order first met;
    with several, each takes the colour of its first run."""
    machines = []
    for report, limits in pairs:
        if limits is None:
            continue
        machine = next((m for m in machines if m.limits is limits), None)
        if machine is None:
            machine = Machine(limits, [], None)
            machines.append(machine)
        machine.runs.append(report)
    if len(machines) > 1:
        for machine in machines:
            machine.colour = run_colour(reports.index(machine.runs[0]))
    return machines


def curve_points(machines):
    """Every point of the machines' attainable curves."""
    return [p for machine in machines for points in machine.curves().values()
            for p in points]
