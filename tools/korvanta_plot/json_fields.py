"""Checked access to the fields of a korvanta-bench --json document: every
value of the kind its key promises, or an error that names the key's path."""

import json

FORMAT = "korvanta-bench 1"

KIND_NAMES = {"object": "an object", "list": "a list", "text": "text",
              "count": "a whole number", "number": "a number", "flag": "true or false"}


class DocumentError(Exception):
    """The document is not korvanta-bench's, or a field of it is unusable."""


def _is_kind(value, kind):
    if kind == "flag":
        return isinstance(value, bool)
    # JSON true and false are no numbers, though Python's bool is an int.
    if isinstance(value, bool):
        return False
    if kind in ("count", "number") and not isinstance(value, (int, float)):
        return False
    if kind == "count":
        # A writer may print a byte count as 4.9152e+04: still a whole number.
        return isinstance(value, int) or value.is_integer()
    return isinstance(value, {"object": dict, "list": list, "text": str,
                              "number": (int, float)}[kind])


def where(path, key):
    if isinstance(key, int):
        return "%s[%d]" % (path, key)
    return "%s.%s" % (path, key) if path else key


def get(parent, path, key, kind, nullable=False, optional=False):
    """parent[key], which must be of the kind named ("object", "list", "text",
    "count": a whole number, "number", "flag"). A missing key is an error
    unless optional (then None); raises DocumentError naming the path."""
    at = where(path, key)
    if not isinstance(parent, dict) or key not in parent:
        if optional and isinstance(parent, dict):
            return None
        raise DocumentError("%s is missing" % at)
    value = parent[key]
    if value is None and nullable:
        return None
    if not _is_kind(value, kind):
        raise DocumentError("%s is not %s%s" % (at, KIND_NAMES[kind],
                                               " or null" if nullable else ""))
    return int(value) if kind == "count" else value


def item(values, path, index, kind):
    """values[index] of a list at path, of the kind named as for get()."""
    value = values[index]
    if not _is_kind(value, kind):
        raise DocumentError("%s is not %s" % (where(path, index), KIND_NAMES[kind]))
    return int(value) if kind == "count" else value


def rate(parent, path, key, optional=False):
    """A rate in operations or bytes per second: positive, or null."""
    value = get(parent, path, key, "number", nullable=True, optional=optional)
    if value is not None and not value > 0:
        raise DocumentError("%s is not a positive rate" % where(path, key))
    return value


def number_list(parent, path, key):
    """A list of positive numbers (nulls allowed: a sweep that failed), or
    None when the key is absent."""
    values = get(parent, path, key, "list", optional=True)
    if values is None:
        return None
    for index, value in enumerate(values):
        if value is not None and (not _is_kind(value, "number") or not value > 0):
            raise DocumentError("%s[%d] is not a positive number or null"
                                % (where(path, key), index))
    return values


def parse_document(data):
    """The object of a korvanta-bench document from bytes; raises
    DocumentError for text that is not JSON or not of the format."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise DocumentError("not UTF-8 text, so not JSON") from None
    if not text.strip():
        raise DocumentError("the file is empty")

    def no_constant(name):
        raise DocumentError("%s is no JSON number" % name)

    try:
        document = json.loads(text, parse_constant=no_constant)
    except json.JSONDecodeError as error:
        raise DocumentError("not JSON (%s)" % error) from None
    check_format(document)
    return document


def check_format(document):
    if not isinstance(document, dict):
        raise DocumentError("not a JSON object")
    found = document.get("format")
    if found != FORMAT:
        raise DocumentError("format is %s, not %r" % (json.dumps(found) if "format" in document
                                                      else "missing", FORMAT))
