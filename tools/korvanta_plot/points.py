"""A user's own points: a CSV file with a header, one measured kernel of
their program per row (its name, operations per byte, 10^9 operations per
second and, optionally, its element type), drawn over the roofline."""

import csv
import math

from .element_types import BY_JSON_NAME, JSON_NAMES
from .texts import either

REQUIRED = ("name", "ops_per_byte", "giga_ops_per_s")
OPTIONAL = ("type",)


class PointsError(Exception):
    """The points file cannot be drawn; the message names the line."""


class Point:
    def __init__(self, name, ops_per_byte, giga_ops_per_s, json_type, line):
        self.name = name
        self.ops_per_byte = ops_per_byte
        self.rate = giga_ops_per_s
        self.json_type = json_type   # "float", "double", "int32" or None
        self.line = line             # where it stands in the file

    @property
    def unit(self):
        if self.json_type is None:
            return "G ops/s"
        return BY_JSON_NAME[self.json_type].rate_unit


def _fields(text, number):
    """The fields of one line, blanks around each removed; quotes allowed
    around a name that holds a comma."""
    try:
        return [field.strip() for field in next(csv.reader([text], skipinitialspace=True))]
    except csv.Error as error:
        raise PointsError("line %d: %s" % (number, error)) from None


def _header(fields, number):
    columns = [field.lower() for field in fields]
    for column in columns:
        if column not in REQUIRED + OPTIONAL:
            raise PointsError("line %d: unknown column %r (the columns are %s)"
                              % (number, column, ", ".join(REQUIRED + OPTIONAL)))
        if columns.count(column) > 1:
            raise PointsError("line %d: column %r twice" % (number, column))
    missing = [column for column in REQUIRED if column not in columns]
    if missing:
        raise PointsError("line %d: the header has no %s column (it needs %s)"
                          % (number, " or ".join(missing), ", ".join(REQUIRED)))
    return columns


def _positive(text, column, number):
    if not text:
        raise PointsError("line %d: %s is empty" % (number, column))
    try:
        value = float(text)
    except ValueError:
        raise PointsError("line %d: %s %r is not a number" % (number, column, text)) from None
    if not math.isfinite(value) or value <= 0:
        raise PointsError("line %d: %s %r is not a finite positive number"
                          % (number, column, text))
    return value


def parse_points(text):
    """The points of a file's text; raises PointsError at the first bad line."""
    columns = None
    points = []
    names = {}
    for number, line in enumerate(text.splitlines(), start=1):
        stripped = line.strip()
        if not stripped or stripped.startswith("#"):
            continue
        fields = _fields(line, number)
        if columns is None:
            columns = _header(fields, number)
            continue
        if len(fields) != len(columns):
            raise PointsError("line %d: %d fields, the header has %d"
                              % (number, len(fields), len(columns)))
        row = dict(zip(columns, fields))
        name = row["name"]
        if not name:
            raise PointsError("line %d: the name is empty" % number)
        if name in names:
            raise PointsError("line %d: the name %r is on line %d already"
                              % (number, name, names[name]))
        json_type = row.get("type", "").lower() or None
        if json_type is not None and json_type not in JSON_NAMES:
            raise PointsError("line %d: type %r is not %s (or empty)"
                              % (number, row["type"], either(JSON_NAMES)))
        points.append(Point(name, _positive(row["ops_per_byte"], "ops_per_byte", number),
                            _positive(row["giga_ops_per_s"], "giga_ops_per_s", number),
                            json_type, number))
        names[name] = number
    if columns is None:
        raise PointsError("no header line (%s[, type])" % ", ".join(REQUIRED))
    if not points:
        raise PointsError("no points after the header")
    return points


def load_points(path):
    """The points of a file; raises PointsError, or OSError for I/O."""
    with open(path, "rb") as handle:
        data = handle.read()
    try:
        # A spreadsheet may start its CSV with a byte order mark.
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        line = data[:error.start].count(b"\n") + 1
        raise PointsError("line %d: not UTF-8 text" % line) from None
    return parse_points(text)
