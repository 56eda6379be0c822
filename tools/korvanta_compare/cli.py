"""The command line: read or run the two sides, compare them cell by cell,
print the table, write the JSON document and the picture, and gate."""

import argparse
import importlib
import os
import sys

from korvanta_plot.output import picture_format, same_file, write_whole
from korvanta_plot.texts import plural

from . import result_json
from .inputs import InputError, read_sides, setup_warnings
from .pairs import ORDERS, PairPlan, Progress, run_pairs
from .position import position_effect, position_warning
from .verdicts import SLOWER, TOO_FEW, Settings, count_verdicts
from .text_output import comparison_text, method_text, rule_text

PROGRAM = "korvanta-compare"

DESCRIPTION = """\
Tells, cell by cell, whether a contender is faster, slower or the same as a
baseline: two builds, two machines, two settings of korvanta-cpu.

  korvanta-compare [options] BASELINE CONTENDER
      Each side is a korvanta-bench --json document (one sample per sweep
      with --repeat N) or korvanta-cpu reports, several as a1.txt,a2.txt,...
      (one sample per report). Per cell: a two-sided Mann-Whitney U test,
      the interval of the ratio contender / baseline that goes with it, and
      its estimate, the median of the ratios of each contender sample to
      each baseline sample.

  korvanta-compare --pairs N [options] --run 'COMMAND A' 'COMMAND B'
      Runs the two shell commands in N pairs; each prints a korvanta-cpu
      report. A is the baseline, B the contender. The pairs take turns at
      which command runs first (AB, BA, AB, ..., or --order random), so
      that whatever weighs on the first or the second run of a pair weighs
      on both commands alike; a warning names the cells where the position
      in the pair matters. Per cell: the geometric mean of the pairs'
      ratios B / A, a paired t-test on their logarithms and its t interval.
      On a shared machine this is the honest comparison: whatever else runs
      weighs on both runs of a pair.

A verdict is "slower" or "faster" when the p-value, adjusted for the number
of cells (Benjamini-Hochberg), is at or below --level and the whole
adjusted interval lies beyond the noise threshold (--threshold); else
"same". The adjusted interval (Benjamini-Yekutieli) is at 1 - level x R / m
for the R of m cells that the adjustment selects: it leaves out 1 exactly
for those, so that it never shows a difference the verdict does not call.
"unknown" means no test could be made: too few samples (one report per
side, or fewer than the test needs to ever reach the level), or no
measurement. Standard output shows a table per cell, the geometric mean of
the ratios per type with its interval, and the counts of verdicts;
standard error shows warnings (sides measured with different array sizes,
threads, SIMD targets, processors or versions; with --run, cells where the
position in the pair matters) and the progress of --run."""

EPILOG = ("--json writes the comparison as JSON:\n" + result_json.KEYS.replace("%", "%%") + """
examples:
  %(prog)s old.json new.json
  %(prog)s a1.txt,a2.txt,a3.txt,a4.txt b1.txt,b2.txt,b3.txt,b4.txt
  %(prog)s --pairs 6 --run 'old/korvanta-cpu 32' 'new/korvanta-cpu 32'
  %(prog)s --pairs 6 --order random --seed 7 --pause 10 --run 'old/korvanta-cpu 32' \
      'new/korvanta-cpu 32'
  %(prog)s --pairs 3 --run 'korvanta-cpu' 'KORVANTA_SIMD=SSE4 korvanta-cpu' -o simd.png
  %(prog)s --fail-if-slower 5 --json cmp.json baseline.json candidate.json

exit status: 0 compared; 1 a cell is slower by more than --fail-if-slower
(the outputs are written all the same); 2 the command line, an input or a
command is unusable (nothing is written); 3 an output could not be written.""")


class Failure(Exception):
    def __init__(self, message, status):
        super().__init__(message)
        self.status = status


def say(message):
    """A line on standard error; a closed standard error stops nothing."""
    try:
        print("%s: %s" % (PROGRAM, message), file=sys.stderr, flush=True)
    except (OSError, AttributeError, ValueError):
        pass


class Parser(argparse.ArgumentParser):
    """Refuses a command line in one line, like every other refusal."""

    def error(self, message):
        raise Failure(message + " (see --help)", 2)


def _percent(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a percentage" % text) from None
    if not 0.0 <= value < 100.0:
        raise argparse.ArgumentTypeError("%s is not a percentage from 0 to below 100" % text)
    return value


def _level(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a number" % text) from None
    if not 0.0 < value < 1.0:
        raise argparse.ArgumentTypeError("%s is not between 0 and 1" % text)
    return value


def _seconds(text):
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a number of seconds" % text) from None
    if not 0.0 <= value < float("inf"):
        raise argparse.ArgumentTypeError("%s: a pause of 0 seconds or more" % text)
    return value


def _seed(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a whole number" % text) from None
    if value < 0:
        raise argparse.ArgumentTypeError("%s: a seed of 0 or more" % text)
    return value


def _count(text):
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a whole number" % text) from None
    if value < 1:
        raise argparse.ArgumentTypeError("%s: at least 1 pair" % text)
    return value


def _parse_arguments(argv):
    parser = Parser(prog=PROGRAM, description=DESCRIPTION, epilog=EPILOG,
                    formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("sides", nargs="*", metavar="BASELINE CONTENDER",
                        help="the two sides: korvanta-bench JSON documents or reports "
                             "(a1.txt,a2.txt,... for several)")
    parser.add_argument("--run", nargs=2, metavar=("'COMMAND A'", "'COMMAND B'"),
                        help="run the two shell commands in pairs, A the baseline")
    parser.add_argument("--pairs", type=_count, metavar="N",
                        help="with --run: how many times each command runs (default 5)")
    parser.add_argument("--order", choices=ORDERS,
                        help="with --run: which command runs first in each pair: alternate "
                             "(AB, BA, AB, ..., the default) or random (as many of each, "
                             "in a random sequence)")
    parser.add_argument("--seed", type=_seed, metavar="N",
                        help="with --order random: the seed of the sequence (default: "
                             "drawn, and shown)")
    parser.add_argument("--pause", type=_seconds, metavar="SECONDS",
                        help="with --run: wait SECONDS between any two runs (default 0)")
    parser.add_argument("--json", metavar="FILE", help="write the comparison as JSON to FILE")
    parser.add_argument("-o", "--output", metavar="PICTURE",
                        help="draw the ratios to PICTURE, .png, .svg or .pdf")
    parser.add_argument("--level", type=_level, default=0.05,
                        help="significance level of each test (default 0.05)")
    parser.add_argument("--threshold", type=_percent, default=2.0, metavar="PCT",
                        help="noise threshold in percent: a difference whose interval "
                             "reaches within PCT %% of 1 is \"same\" (default 2)")
    parser.add_argument("--correction", choices=("fdr", "none"), default="fdr",
                        help="adjust the p-values for the number of cells: fdr "
                             "(Benjamini-Hochberg, the default) or none")
    parser.add_argument("--fail-if-slower", type=_percent, metavar="PCT",
                        help="exit with status 1 when a cell is slower, with significance, "
                             "by more than PCT %%")
    args = parser.parse_args(argv)

    if args.run is not None:
        if args.sides:
            raise Failure("--run compares two commands: give no BASELINE and CONTENDER "
                          "with it", 2)
        if not all(command.strip() for command in args.run):
            raise Failure("--run: an empty command", 2)
        if args.pairs is None:
            args.pairs = 5
        if args.seed is not None and args.order != "random":
            raise Failure("--seed goes with --order random", 2)
        if args.order is None:
            args.order = "alternate"
        if args.pause is None:
            args.pause = 0.0
    else:
        for option in ("pairs", "order", "seed", "pause"):
            if getattr(args, option) is not None:
                raise Failure("--%s goes with --run 'COMMAND A' 'COMMAND B'" % option, 2)
        if len(args.sides) != 2:
            raise Failure("give BASELINE and CONTENDER (%d given), or --run 'COMMAND A' "
                          "'COMMAND B'" % len(args.sides), 2)
    _check_outputs(args)
    return args


def _check_outputs(args):
    """Before anything is read or run: outputs that could never be written
    are refused now, not after a long run."""
    outputs = [path for path in (args.json, args.output) if path is not None]
    if args.output is not None:
        try:
            picture_format(args.output)
        except ValueError as error:
            raise Failure(str(error), 2) from None
    if len(outputs) == 2 and (outputs[0] == outputs[1] or same_file(*outputs)):
        raise Failure("--json and -o name the same file", 2)
    inputs = [name for side in args.sides for name in [side] + side.split(",")]
    for output in outputs:
        if any(same_file(output, name) for name in inputs):
            raise Failure("%s is also an input: it is not overwritten" % output, 2)
        target = os.path.realpath(output)
        folder = os.path.dirname(target)
        if os.path.isdir(target):
            raise Failure("cannot write %s: it is a folder" % output, 3)
        if os.path.exists(target) and not os.path.isfile(target):
            continue   # a device or a pipe, written to directly
        if not os.path.isdir(folder):
            raise Failure("cannot write %s: no such folder %s" % (output, folder), 3)
        if not os.access(folder, os.W_OK):
            raise Failure("cannot write %s: the folder %s is not writable" % (output, folder), 3)
    if args.output is not None:
        try:
            importlib.import_module("matplotlib")
        except ImportError:
            raise Failure("matplotlib is missing (Debian package python3-matplotlib)", 2) \
                from None


class Comparison:
    """Everything the outputs show. plan is the PairPlan the pairs of --run
    ran by (None for two sets of runs)."""

    def __init__(self, baseline, contender, paired, settings, commands=None, plan=None):
        self.baseline = baseline
        self.contender = contender
        self.paired = paired
        self.settings = settings
        self.commands = commands
        self.plan = plan
        # SciPy loads here, once the inputs are known to be usable.
        from . import statistics
        self._statistics = statistics
        compare = statistics.compare_paired if paired else statistics.compare_unpaired
        self.cells, self.summaries = compare(baseline, contender, settings)
        self.interval_level = statistics.interval_level(self.cells, settings)
        self.counts = count_verdicts(self.cells)
        tested = sum(1 for cell in self.cells if cell.p_value is not None)
        selected = sum(1 for cell in self.cells if cell.adjusted_p_value is not None
                       and cell.adjusted_p_value <= settings.level)
        self.method = method_text(paired, settings, tested)
        self.rule = rule_text(settings, tested, selected, self.interval_level)
        self.position = (position_effect(baseline, contender, plan.orders, settings)
                         if plan is not None else None)
        self.warnings = (setup_warnings([baseline, contender]) + self._sample_warnings()
                         + self._floor_warnings(tested) + self._position_warnings())

    def _position_warnings(self):
        warning = position_warning(self.position, self.plan.orders) if self.plan else None
        return [warning] if warning else []

    def _sample_warnings(self):
        few = [cell for cell in self.cells if cell.reason == TOO_FEW]
        if not few:
            return []
        if self.paired:
            need = "the paired test needs at least 2 pairs, and 3 or more to tell much"
            remedy = "run more pairs (--pairs N)"
        else:
            need = ("the Mann-Whitney test needs at least %d samples on each side to reach "
                    "the level %g" % (
                        self._statistics.mann_whitney_minimum(self.settings.level),
                        self.settings.level))
            remedy = ("repeat the runs (korvanta-bench --repeat N, or several reports "
                      "a1.txt,a2.txt,...), or compare in pairs with --run")
        if len(few) == len(self.cells):
            if self.paired:
                counted = plural(self.baseline.run_count, "pair")
            else:
                counted = "%s against %s" % (plural(len(few[0].baseline), "baseline sample"),
                                             plural(len(few[0].contender), "contender sample"))
            where = "any cell: %s" % counted
        else:
            where = "%s: %s" % (plural(len(few), "cell"), ", ".join(
                "%s %d" % (cell.type, cell.compute_iters) for cell in few))
        return ["too few samples for a verdict in %s; %s, so the verdict is unknown; %s"
                % (where, need, remedy)]

    def _floor_warnings(self, tested):
        """Cells whose samples do not overlap at all, yet whose smallest
        possible p-value did not pass the adjustment over many cells: the
        samples are too few to find a difference in a few cells only."""
        if self.paired:
            return []
        level = self.settings.level
        lost = [cell for cell in self.cells if cell.p_value is not None
                and cell.adjusted_p_value > level
                and (max(cell.baseline) < min(cell.contender)
                     or max(cell.contender) < min(cell.baseline))]
        if not lost:
            return []
        statistics = self._statistics
        m, n = min((len(cell.baseline), len(cell.contender)) for cell in lost)
        need = statistics.single_cell_floor(m, n, tested, self.settings)
        if need <= 1:
            return []   # not the floor: the p-values of these cells were not the smallest
        return ["%s apart, every sample of one side above every sample of the other, but "
                "not found once adjusted over %d cells: with %d against %d samples the "
                "smallest p-value the Mann-Whitney test can give is %.2g, so a difference "
                "is found only where at least %d cells show it; %d samples on each side find "
                "one in a single cell (or compare in pairs with --run, or give --correction "
                "none)" % (plural(len(lost), "cell"), tested, m, n,
                           statistics.smallest_mann_whitney_p(m, n), need,
                           statistics.samples_for_one_cell(tested, self.settings))]

    def slower_than(self, percent):
        """The cells slower, with significance, by more than percent."""
        limit = 1.0 - percent / 100.0
        return [cell for cell in self.cells if cell.verdict == SLOWER and cell.ratio < limit]


def _sides(args):
    """The baseline, the contender and the PairPlan they ran by (None when
    read from files)."""
    if args.run is None:
        try:
            baseline, contender = read_sides(args.sides[0], args.sides[1])
        except InputError as error:
            raise Failure(str(error), 2) from None
        return baseline, contender, None
    command_a, command_b = args.run
    plan = PairPlan(args.pairs, args.order, args.seed, args.pause)
    say("running A and B in %s, in the order %s (%s%s)%s: A = %s, B = %s" % (
        plural(plan.count, "pair"), " ".join(plan.orders), plan.scheme,
        "" if plan.seed is None else ", seed %d" % plan.seed,
        ", %g s between runs" % plan.pause if plan.pause else "", command_a, command_b))
    try:
        runs = run_pairs(command_a, command_b, plan, Progress(PROGRAM))
    except InputError as error:
        raise Failure(str(error), 2) from None
    runs.baseline.label = "A: %s" % command_a
    runs.contender.label = "B: %s" % command_b
    return runs.baseline, runs.contender, plan


def _write(path, data):
    try:
        write_whole(path, data)
    except OSError as error:
        raise Failure("cannot write %s: %s" % (path, error.strerror or error), 3) from None


def run(argv):
    args = _parse_arguments(argv)
    settings = Settings(level=args.level, threshold=args.threshold / 100.0,
                        correction=args.correction)
    baseline, contender, plan = _sides(args)
    comparison = Comparison(baseline, contender, args.run is not None, settings,
                            tuple(args.run) if args.run else None, plan)
    for note in comparison.warnings:
        say("warning: " + note)

    # Everything is made before anything is written.
    document = result_json.comparison_json(comparison).encode() if args.json else None
    picture = None
    if args.output is not None:
        from .picture import render
        picture = render(comparison, picture_format(args.output))
    text = comparison_text(baseline, contender, comparison.cells, comparison.summaries,
                           comparison.paired, settings, comparison.rule, plan)
    try:
        sys.stdout.write(text)
        sys.stdout.flush()
    except OSError as error:
        raise Failure("cannot write standard output: %s" % (error.strerror or error), 3) \
            from None
    if document is not None:
        _write(args.json, document)
        say("wrote %s" % args.json)
    if picture is not None:
        _write(args.output, picture)
        say("wrote %s" % args.output)

    if args.fail_if_slower is not None:
        slower = comparison.slower_than(args.fail_if_slower)
        if slower:
            raise Failure("%d cell%s slower by more than %g %%: %s" % (
                len(slower), "" if len(slower) == 1 else "s", args.fail_if_slower,
                ", ".join("%s %d (%.3f)" % (c.type, c.compute_iters, c.ratio)
                          for c in slower)), 1)


def main(argv=None):
    try:
        run(sys.argv[1:] if argv is None else argv)
    except Failure as failure:
        say(str(failure))
        return failure.status
    return 0
