"""The element types of a run, each one record with every name it goes by
and every property the tools give it; korvanta-compare reads them from here
too. In the order the report prints them, which every list keeps."""

from dataclasses import dataclass


@dataclass(frozen=True)
class ElementType:
    key: str               # finds its group in the report's header; names its ceilings
    label: str             # its name in legends, warnings and the compared panels
    json_name: str         # in JSON documents, points files and korvanta-compare's cells
    rate_unit: str         # the report's title of its rate column
    fused: bool            # korvanta-bench measures a fused multiply-add peak for it
    colour: str            # of its points and lines in a picture of one run
    marker: str            # of its points, in every picture
    run_line: object       # of its measured line when each run has a colour of its own
    attainable_line: object  # of its attainable curve when colours are the runs'


ELEMENT_TYPES = (
    ElementType("single", "single precision", "float", "GFLOPS", True,
                "tab:blue", "o", "-", (0, (1, 1.2))),
    ElementType("double", "double precision", "double", "GFLOPS", True,
                "tab:orange", "s", (0, (6, 2)), (0, (3, 1.5))),
    ElementType("integer", "integer", "int32", "GIOPS", False,
                "tab:green", "^", (0, (1.5, 1.5)), (0, (1, 3))),
)
BY_KEY = {element.key: element for element in ELEMENT_TYPES}
BY_JSON_NAME = {element.json_name: element for element in ELEMENT_TYPES}
KEYS = tuple(element.key for element in ELEMENT_TYPES)
JSON_NAMES = tuple(element.json_name for element in ELEMENT_TYPES)
RATE_UNITS = tuple(sorted({element.rate_unit for element in ELEMENT_TYPES}))


def order_of(json_name):
    """The type's place in every list: 0 for float."""
    return JSON_NAMES.index(json_name)
