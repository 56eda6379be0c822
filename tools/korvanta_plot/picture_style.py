"""Colours and lines that the roofline picture and the sweep picture share,
and that the roofline's lines and its key must agree on."""

# With several runs each run has a colour, and each type a marker and a line.
RUN_COLOURS = ("tab:blue", "tab:red", "tab:green", "tab:purple", "tab:brown",
               "tab:olive", "tab:cyan", "tab:pink", "tab:gray", "black")
LIMIT_COLOUR = "dimgray"
PARTIAL_COLOUR = "darkred"

NON_FUSED_LINE = "-"
FUSED_LINE = "-."
READ_LINE = (0, (4, 2, 1, 2))
ROOF_LINE = "--"


def run_colour(index):
    """The colour of the run at this place among the runs drawn."""
    return RUN_COLOURS[index % len(RUN_COLOURS)]
