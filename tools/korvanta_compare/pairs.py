"""Running two commands in pairs, each printing one korvanta-cpu report:
the paired measurements of one shared machine, where whatever else runs
there weighs on both commands of a pair alike. Which command runs first
changes from pair to pair, so that whatever weighs on the first or the
second run of a pair (caches, memory, a host that slows down a run that
follows another) weighs on both commands alike too."""

import random
import subprocess
import sys
import time

from .cells import Side, shape_text
from .inputs import InputError, parse_report_text


class Progress:
    """Progress on standard error: one line per pair, written as it goes
    ("pair 2/5: A 21.4 s, B 21.9 s"), so a terminal shows which command runs."""

    def __init__(self, prefix):
        self._prefix = prefix
        self._open = False

    def _write(self, text):
        try:
            sys.stderr.write(text)
            sys.stderr.flush()
        except (OSError, AttributeError, ValueError):
            pass

    def start_pair(self, number, count):
        self._write("%s: pair %d/%d:" % (self._prefix, number, count))
        self._open = True

    def start(self, letter, first):
        self._write("%s %s" % ("" if first else ",", letter))

    def done(self, seconds):
        self._write(" %.1f s" % seconds)

    def end_pair(self):
        self._write("\n")
        self._open = False

    def break_line(self):
        """Before another message: the pair's line is ended first."""
        if self._open:
            self.end_pair()


# The orders of a pair: which command runs first.
A_FIRST, B_FIRST = "AB", "BA"
ORDERS = ("alternate", "random")


def pair_orders(count, scheme, seed=None):
    """The order of each of `count` pairs: "alternate" is AB, BA, AB, ...;
    "random" the same number of each (one more of one of them when count
    is odd) in a random sequence drawn from seed, which a drift with the
    period of two pairs cannot line up with."""
    balanced = [A_FIRST if number % 2 == 0 else B_FIRST for number in range(count)]
    if scheme == "alternate":
        return balanced
    draw = random.Random(seed)
    if count % 2 == 1:
        balanced[-1] = draw.choice((A_FIRST, B_FIRST))
    draw.shuffle(balanced)
    return balanced


class PairPlan:
    """How the pairs are run: their number, the order scheme and its seed
    (drawn when "random" is given none, so that the order can be repeated),
    the pause between runs in seconds, and the order of each pair."""

    def __init__(self, count, scheme="alternate", seed=None, pause=0.0):
        if scheme == "random" and seed is None:
            seed = random.SystemRandom().randrange(1000000)
        self.count = count
        self.scheme = scheme
        self.seed = seed if scheme == "random" else None
        self.pause = pause
        self.orders = pair_orders(count, scheme, seed)


class PairRuns:
    """What the pairs measured: A's reports as the baseline, B's as the
    contender (run i of each forming pair i), and the plan they ran by."""

    def __init__(self, baseline, contender, plan):
        self.baseline = baseline
        self.contender = contender
        self.plan = plan


def _last_line(data):
    lines = [line.strip() for line in data.decode("utf-8", errors="replace").splitlines()]
    lines = [line for line in lines if line]
    return lines[-1] if lines else ""


def run_once(command, letter, number, progress):
    """One run of a command: its report as an Input; raises InputError when
    the command fails or prints no complete report."""
    started = time.monotonic()
    try:
        done = subprocess.run(command, shell=True, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as error:
        raise InputError("cannot run command %s (%s): %s"
                         % (letter, command, error.strerror or error)) from None
    progress.done(time.monotonic() - started)
    if done.returncode != 0:
        how = ("killed by signal %d" % -done.returncode if done.returncode < 0
               else "exit status %d" % done.returncode)
        said = _last_line(done.stderr)
        raise InputError("command %s (%s) failed in pair %d (%s)%s"
                         % (letter, command, number, how, ": " + said if said else ""))
    text = done.stdout.decode("utf-8", errors="replace")
    try:
        return parse_report_text(text, "command %s" % letter)
    except InputError as error:
        raise InputError("command %s (%s) printed no complete report in pair %d: %s"
                         % (letter, command, number,
                            str(error).split(": ", 1)[-1])) from None


def run_pairs(command_a, command_b, plan, progress):
    """Runs the pairs of a PairPlan, in its orders, with its pause between
    any two runs; a PairRuns."""
    commands = {"A": command_a, "B": command_b}
    reports = {"A": [], "B": []}
    first = None
    started = False
    try:
        for number, order in enumerate(plan.orders, 1):
            progress.start_pair(number, plan.count)
            for position, letter in enumerate(order):
                if started and plan.pause > 0.0:
                    time.sleep(plan.pause)
                started = True
                command = commands[letter]
                progress.start(letter, position == 0)
                found = run_once(command, letter, number, progress)
                found.source = "%s, pair %d" % (command, number)
                if first is None:
                    first, first_letter = found, letter
                elif found.keys != first.keys:
                    raise InputError("command %s (%s) printed other cells in pair %d than "
                                     "command %s in pair 1: %s against %s" % (
                                         letter, command, number, first_letter,
                                         shape_text(found.keys), shape_text(first.keys)))
                reports[letter].append(found)
            progress.end_pair()
    finally:
        progress.break_line()
    return PairRuns(Side("baseline", reports["A"]), Side("contender", reports["B"]), plan)
