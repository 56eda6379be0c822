"""Shared by the tests of korvanta-plot with korvanta-bench's working-set
sweep: the fixture and the changes the tests make to it.

bench-working-set-sweep.json is bench-3-sweeps.json (2 threads, a 256 MiB
array, 48 KiB L1d and 1 MiB L2 per CPU, one 32 MiB L3) with a working-set
sweep made by hand for a machine whose caches hold far more than it
reports: 33 sizes from 48 KiB to 3 GiB, plateaus L1 762, L2 391, L3 195,
"beyond L3" 100 GB/s from 48 MiB to 1.06 GiB, and memory at 60 GB/s from
1.5 GiB; memory's read 35 GB/s on 1 thread, 60 on 2.
"""

import copy
import json
import os

import plot_fixtures
# After plot_fixtures, which puts the tool's folder on the path.
from korvanta_plot import limits

HERE = plot_fixtures.HERE

SWEEP_FIXTURE = os.path.join(HERE, "bench-working-set-sweep.json")
# The same machine's document from before the sweep.
NO_SWEEP_FIXTURE = os.path.join(HERE, "bench-3-sweeps.json")
MiB, GiB = 1 << 20, 1 << 30

with open(SWEEP_FIXTURE, encoding="utf-8") as _handle:
    SWEEP_DOCUMENT = json.load(_handle)


def sweep_document(change=None):
    """A fresh copy of the fixture, changed for a case."""
    document = copy.deepcopy(SWEEP_DOCUMENT)
    if change:
        change(document)
    return document


def sweep_limits(change=None):
    return limits.limits_from_document(sweep_document(change), "bench.json")


def sweep_of(document):
    return document["working_set_sweep"]


def setter(*path_and_value):
    """A change that sets document[path...] = value; a path through the
    sweep may start at its keys."""
    *path, value = path_and_value

    def change(document):
        parent = document if path[0] in document else sweep_of(document)
        for key in path[:-1]:
            parent = parent[key]
        parent[path[-1]] = value
    return change


def remover(*path):
    def change(document):
        parent = sweep_of(document)
        for key in path[:-1]:
            parent = parent[key]
        del parent[path[-1]]
    return change


def both(*changes):
    def change(document):
        for one in changes:
            one(document)
    return change


def no_sweep(document):
    del document["working_set_sweep"]


def write_file(folder, name, text):
    with open(os.path.join(folder, name), "w", encoding="utf-8") as handle:
        handle.write(text)


def unsettled(document):
    """The sweep as if the read still fell at its largest size, 3 GiB."""
    sweep = sweep_of(document)
    sweep.update(settled=False, memory_from_bytes=None)
    sweep["plateaus"].pop()
