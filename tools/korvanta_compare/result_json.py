"""The comparison as a JSON document, for scripts and CI; KEYS tells its
keys (the help text shows it, docs/comparisons.md says the same)."""

import json
import math

from .verdicts import count_verdicts

FORMAT = "korvanta-compare 1"

KEYS = """\
  format      "korvanta-compare 1"
  mode        "unpaired" (two sets of runs) or "paired" (--run)
  baseline, contender
              {"inputs": the files or commands, "runs": runs used (sweeps of a
              korvanta-bench document count one each), "setup": {"array_bytes",
              "threads", "simd_target", "cpu_model", "version"} where all of the
              side's inputs agree, else null}
  settings    {"test", "rule" (the verdicts' rule, as the text states it),
              "level", "threshold" (a fraction: 0.02 is 2 %), "correction"
              ("fdr" or "none"), "confidence" (1 - level: "low", "high"),
              "adjusted_confidence" (of "adjusted_low", "adjusted_high"),
              "order" ("alternate" or "random"), "seed", "pause_seconds"
              (null without --run)}
  pair_order  with --run, which command ran first, per pair: ["AB", "BA", ...];
              else null
  cells       in type order (float, double, int32), then by iterations:
              {"type", "compute_iters", "ops_per_byte",
              "baseline_median_ops_per_s", "contender_median_ops_per_s",
              "ratio" (contender / baseline), "low", "high" (its interval),
              "adjusted_low", "adjusted_high" (its interval at the adjusted
              level, which the verdict rests on; an interval is null when there
              is none, its "high" null when it has no bound), "p_value",
              "adjusted_p_value" (null without a test), "verdict" ("faster",
              "slower", "same" or "unknown"), "reason" ("too few samples", "no
              measurement" or null), "position" (with --run: the run second in
              a pair against the first, {"ratio", "low", "high", "adjusted_low",
              "adjusted_high", "p_value", "adjusted_p_value", "verdict"} as
              above, "slower" when the second run is slower; else null),
              "baseline_rates_ops_per_s", "contender_rates_ops_per_s" (the
              samples used; in pair order with --run)}
  summary     per type: {"geometric_mean", "low", "high", "cells", "faster",
              "slower", "same", "unknown"}
  counts      {"faster", "slower", "same", "unknown"} over all cells
  position    with --run and both orders run: {"adjusted_confidence", "faster",
              "slower", "same", "unknown"} of the cells' "position"; else null
  warnings    the sentences standard error showed after "warning:"
"""

GIGA = 1e9


def _si(value):
    return None if value is None else value * GIGA


def _bound(value):
    """An interval's bound; null for none, and for the missing upper bound
    of an interval without bounds."""
    return value if value is not None and math.isfinite(value) else None


def _result(cell):
    return {"ratio": cell.ratio, "low": _bound(cell.low), "high": _bound(cell.high),
            "adjusted_low": _bound(cell.adjusted_low),
            "adjusted_high": _bound(cell.adjusted_high),
            "p_value": cell.p_value, "adjusted_p_value": cell.adjusted_p_value,
            "verdict": cell.verdict}


def _side(side, commands=None):
    setup = {}
    for field, _ in side.inputs[0].setup.FIELDS:
        values = {getattr(source.setup, field) for source in side.inputs}
        setup[field] = values.pop() if len(values) == 1 else None
    return {"inputs": commands if commands is not None else
            [source.source for source in side.inputs],
            "runs": side.run_count, "setup": setup}


def _cell(cell, position):
    document = {"type": cell.type, "compute_iters": cell.compute_iters,
                "ops_per_byte": (cell.ops_per_byte if math.isfinite(cell.ops_per_byte)
                                 else None),
                "baseline_median_ops_per_s": _si(cell.baseline_median),
                "contender_median_ops_per_s": _si(cell.contender_median)}
    document.update(_result(cell))
    document.update({"reason": cell.reason,
                     "position": _result(position) if position is not None else None,
                     "baseline_rates_ops_per_s": [_si(v) for v in cell.baseline],
                     "contender_rates_ops_per_s": [_si(v) for v in cell.contender]})
    return document


def comparison_document(comparison):
    """The comparison (a cli.Comparison) as a dict for json.dumps."""
    settings = comparison.settings
    summary = {}
    for item in comparison.summaries:
        summary[item.type] = dict({"geometric_mean": item.geometric_mean, "low": item.low,
                                   "high": item.high, "cells": len(item.cells)},
                                  **item.counts)
    counts = {verdict: sum(s.counts[verdict] for s in comparison.summaries)
              for verdict in ("faster", "slower", "same", "unknown")}
    commands = comparison.commands or (None, None)
    plan = comparison.plan
    position = comparison.position
    positions = position.cells if position is not None else [None] * len(comparison.cells)
    return {
        "format": FORMAT,
        "mode": "paired" if comparison.paired else "unpaired",
        "baseline": _side(comparison.baseline, [commands[0]] if commands[0] else None),
        "contender": _side(comparison.contender, [commands[1]] if commands[1] else None),
        "settings": {"test": comparison.method, "rule": comparison.rule,
                     "level": settings.level, "threshold": settings.threshold,
                     "correction": settings.correction, "confidence": 1.0 - settings.level,
                     "adjusted_confidence": 1.0 - comparison.interval_level,
                     "order": plan.scheme if plan else None,
                     "seed": plan.seed if plan else None,
                     "pause_seconds": plan.pause if plan else None},
        "pair_order": list(plan.orders) if plan else None,
        "cells": [_cell(cell, at) for cell, at in zip(comparison.cells, positions)],
        "summary": summary,
        "counts": counts,
        "position": (dict({"adjusted_confidence": 1.0 - position.level},
                          **count_verdicts(position.cells))
                     if position is not None else None),
        "warnings": list(comparison.warnings),
    }


def comparison_json(comparison):
    """The document's text, one cell per line so that it diffs and greps well."""
    document = comparison_document(comparison)
    members = []
    for key, value in document.items():
        if key == "cells":
            text = "[\n" + ",\n".join("    " + json.dumps(cell, allow_nan=False)
                                      for cell in value) + "\n  ]"
        else:
            text = json.dumps(value, allow_nan=False)
        members.append("  %s: %s" % (json.dumps(key), text))
    return "{\n" + ",\n".join(members) + "\n}\n"
