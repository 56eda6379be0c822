#!/usr/bin/python3
"""Made-up korvanta-cpu reports, printed exactly as src/report.cpp prints
them, from a simple roofline model with a scale and noise of our choosing.

As a program it is the fake command of the paired tests:
    fake_report.py [--scale F] [--noise SD] [--seed S] [--counter FILE] ...
prints one report; with --counter each run adds the number kept in FILE to
the seed (and counts it up), so that runs in a row differ as real runs do.
Both commands of a pair given one counter count their runs together, and
--second-scale F then runs the second run of every pair (the odd counts) at
F times the rate: a host on which a run that follows another is slower.
--started FILE adds the time the run started (monotonic clock, seconds) to
FILE, a line per run."""

import argparse
import random
import sys
import time

SWEEP = [0, 1, 2, 3, 4, 6, 8, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80,
         104, 120, 128, 160, 192, 256, 320, 512]
TYPES = ("float", "double", "int32")
# The model machine: one memory bandwidth and a peak per type, 10^9 per second.
BANDWIDTH = 50.0
PEAK = {"float": 380.0, "double": 190.0, "int32": 420.0}
ELEMENT_BYTES = {"float": 4, "double": 8, "int32": 4}
MIB = 1 << 20


def op_count(n, iters):
    return n + 2 * (n * iters) - 1


def model_rate(kind, iters, data_bytes):
    """The model's rate of a cell, 10^9 operations per second."""
    intensity = op_count(data_bytes // ELEMENT_BYTES[kind], iters) / data_bytes
    return min(BANDWIDTH * intensity, PEAK[kind])


def model_rates(factor=lambda kind, iters: 1.0, memory_mb=8, noise=0.0, seed=0):
    """{(type, iters): rate} of the model, times factor(type, iters) and a
    relative Gaussian noise of standard deviation `noise`."""
    draw = random.Random(seed)
    rates = {}
    for iters in SWEEP:
        for kind in TYPES:
            jitter = 1.0 + draw.gauss(0.0, noise) if noise else 1.0
            rates[(kind, iters)] = (model_rate(kind, iters, memory_mb * MIB)
                                    * factor(kind, iters) * max(jitter, 0.05))
    return rates


def _group(separator, ops, data_bytes, milliseconds):
    rate = ((ops / milliseconds) * 1000.0) / 1.0e9
    bandwidth = ((data_bytes / milliseconds) * 1000.0) / 1.0e9
    return "%s%8.3f,%8.2f,%8.2f,%7.2f" % (separator, ops / data_bytes, milliseconds,
                                          rate, bandwidth)


def report_text(rates, memory_mb=8, threads=2, version="v0.04-51-g031ea20",
                iters_list=SWEEP, complete=True, preamble=True):
    """The report whose cells run at the given rates (10^9 per second): the
    time of each cell is its credited operations over its rate."""
    data_bytes = memory_mb * MIB
    lines = []
    if preamble:
        lines += ["korvanta-cpu (%s)" % version,
                  'Use "-h" argument to see available options',
                  "Working memory size: %dMB" % memory_mb,
                  "Total threads: %d" % threads]
    lines += ["-" * 58 + " CSV data " + "-" * 58,
              "Experiment ID, Single Precision ops,,,,              Double precision ops,,,,"
              "              Integer operations,,, ",
              "Compute iters, Flops/byte, ex.time,  GFLOPS, GB/sec, Flops/byte, ex.time,  "
              "GFLOPS, GB/sec, Iops/byte, ex.time,   GIOPS, GB/sec"]
    for iters in iters_list:
        single = float(op_count(data_bytes // 4, iters))
        double = float(op_count(data_bytes // 8, iters))
        def ms(ops, kind):
            return ops / (rates[(kind, iters)] * 1e9) * 1000.0
        lines.append("         %4d" % iters
                     + _group(",   ", single, data_bytes, ms(single, "float"))
                     + _group(",   ", double, data_bytes, ms(double, "double"))
                     + _group(",  ", single, data_bytes, ms(single, "int32")))
    if complete:
        lines.append("-" * 126)
    return "\n".join(lines) + "\n"


def scaled(scale, from_iters=0, kinds=TYPES):
    """A factor: `scale` on the cells of the kinds at from_iters iterations
    and more, 1 elsewhere."""
    return lambda kind, iters: scale if kind in kinds and iters >= from_iters else 1.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--from-iters", type=int, default=0)
    parser.add_argument("--noise", type=float, default=0.0)
    parser.add_argument("--seed", type=int, default=0)
    parser.add_argument("--counter")
    parser.add_argument("--second-scale", type=float, default=1.0)
    parser.add_argument("--started")
    parser.add_argument("--memory-mb", type=int, default=8)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--rows", type=int, default=len(SWEEP))
    parser.add_argument("--partial", action="store_true")
    args = parser.parse_args()
    if args.started:
        with open(args.started, "a") as handle:
            handle.write("%.6f\n" % time.monotonic())
    seed = args.seed
    done = 0
    if args.counter:
        try:
            with open(args.counter) as handle:
                done = int(handle.read() or 0)
        except FileNotFoundError:
            done = 0
        with open(args.counter, "w") as handle:
            handle.write(str(done + 1))
        seed += done
    scale = args.scale * (args.second_scale if done % 2 == 1 else 1.0)
    rates = model_rates(scaled(scale, args.from_iters), args.memory_mb, args.noise, seed)
    sys.stdout.write(report_text(rates, args.memory_mb, args.threads,
                                 iters_list=SWEEP[:args.rows], complete=not args.partial))


if __name__ == "__main__":
    main()
