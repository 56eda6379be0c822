"""A report as a JSON document, for scripts; KEYS tells its keys (the help
text shows it, docs/roofline-picture.md says the same)."""

import json
import math

FORMAT = "korvanta-plot report 1"

KEYS = """\
  format     "korvanta-plot report 1"
  source     the file read, or "standard input"
  banner     the report's first line, or null; version: its version text, or null
  preamble   {"memory_mb" (MB of 2^20 bytes), "memory_bytes", "threads"}: null
             where the report lacks them
  complete   false for a run cut off early, whose rows are the ones it has
  columns    per value of a row, in the report's order: {"key", "type" (float,
             double, int32, or null for compute_iters), "title" (the report's
             column title), "unit"}; keys are compute_iters and, per type,
             <type>_ops_per_byte, <type>_time_ms, <type>_giga_ops_per_s,
             <type>_gb_per_s
  rows       one list per result row, values in the order of columns; null
             where the report shows inf or nan
"""

# Per column role: the key's suffix and the unit of its values.
ROLE_KEYS = {"intensity": ("ops_per_byte", "operations per byte"),
             "time": ("time_ms", "milliseconds"),
             "rate": ("giga_ops_per_s", "10^9 operations per second"),
             "bandwidth": ("gb_per_s", "10^9 bytes per second")}
ITERS_KEY = "compute_iters"


def _column(series, role, title):
    if series is None:
        return {"key": ITERS_KEY, "type": None, "title": title,
                "unit": "multiply-add iterations per element"}
    suffix, unit = ROLE_KEYS[role]
    return {"key": "%s_%s" % (series.json_name, suffix), "type": series.json_name,
            "title": title, "unit": unit}


def _value(series, role, index, report):
    if series is None:
        return report.iters[index]
    value = {"intensity": series.intensity, "time": series.time_ms,
             "rate": series.rate, "bandwidth": series.bandwidth}[role][index]
    return value if math.isfinite(value) else None


def report_document(report):
    """The report as a dict that json.dumps writes as the document above."""
    return {
        "format": FORMAT,
        "source": report.source,
        "banner": report.banner,
        "version": report.version,
        "preamble": {"memory_mb": report.memory_mb, "memory_bytes": report.memory_bytes,
                     "threads": report.threads},
        "complete": report.complete,
        "columns": [_column(series, role, title) for series, role, title in report.columns],
        "rows": [[_value(series, role, index, report) for series, role, _ in report.columns]
                 for index in range(report.rows)],
    }


def report_json(report):
    """The document's text: one line per column and per row, so that it
    diffs and greps well."""
    def text(value):
        if isinstance(value, list):
            items = ",\n".join("    " + json.dumps(item, allow_nan=False) for item in value)
            return "[\n" + items + "\n  ]"
        return json.dumps(value, allow_nan=False)

    members = ",\n".join("  %s: %s" % (json.dumps(key), text(value))
                          for key, value in report_document(report).items())
    return "{\n" + members + "\n}\n"
