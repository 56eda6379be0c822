"""Running two commands alternately, A B A B ..., each printing one
korvanta-cpu report: the paired measurements of one shared machine, where
whatever else runs there weighs on both commands of a pair alike."""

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


def run_pairs(command_a, command_b, count, progress):
    """The sides of `count` pairs: A's reports as the baseline, B's as the
    contender, run i of each forming pair i."""
    reports = {"A": [], "B": []}
    first = None
    try:
        for number in range(1, count + 1):
            progress.start_pair(number, count)
            for letter, command in (("A", command_a), ("B", command_b)):
                progress.start(letter, letter == "A")
                found = run_once(command, letter, number, progress)
                found.source = "%s, pair %d" % (command, number)
                if first is None:
                    first = found
                elif found.keys != first.keys:
                    raise InputError("command %s (%s) printed other cells in pair %d than "
                                     "command A in pair 1: %s against %s" % (
                                         letter, command, number, shape_text(found.keys),
                                         shape_text(first.keys)))
                reports[letter].append(found)
            progress.end_pair()
    finally:
        progress.break_line()
    return Side("baseline", reports["A"]), Side("contender", reports["B"])
