"""Tests of tools/korvanta-compare: the verdicts on made-up measurements whose
answer is known, unpaired and paired (runs of fake commands).

Run with the interpreter that has SciPy and matplotlib (/usr/bin/python3 on
Debian)."""

import json
import os
import shlex
import tempfile
import unittest

from compare_fixtures import (
    POSITION_KEYS, bench_document, compare_json, fake_command, noisy_runs, run_tool, verdicts,
    write, write_bench, write_reports)
from fake_report import TYPES, model_rates, report_text, scaled
from korvanta_compare import pairs, position  # noqa: E402


class UnpairedVerdictTest(unittest.TestCase):
    """Two sets of samples whose answer is known, through the command line."""

    def check(self, baseline, contender, expected, kinds=TYPES, from_iters=0, args=()):
        with tempfile.TemporaryDirectory() as work:
            document, done = compare_json(list(args) + [baseline(work), contender(work)], work)
            self.assertEqual(verdicts(document, kinds, from_iters), {expected}, done.stdout)
            return document, done

    def test_identical_sample_sets_are_the_same(self):
        runs = noisy_runs(5, noise=0.02, seed=10)
        for name, maker in (("documents", lambda w, n: write_bench(w, n + ".json", runs)),
                            ("reports", lambda w, n: write_reports(w, n, 5, noise=0.02,
                                                                   seed=10))):
            with self.subTest(name):
                document, _ = self.check(lambda w: maker(w, "a"), lambda w: maker(w, "b"),
                                         "same")
                for cell in document["cells"]:
                    self.assertAlmostEqual(cell["ratio"], 1.0)
                    self.assertLessEqual(cell["low"], 1.0)
                    self.assertGreaterEqual(cell["high"], 1.0)
                    self.assertGreater(cell["p_value"], 0.5)
                for summary in document["summary"].values():
                    self.assertAlmostEqual(summary["geometric_mean"], 1.0)

    def test_a_ten_percent_shift_under_small_noise_is_slower(self):
        document, done = self.check(
            lambda w: write_bench(w, "old.json", noisy_runs(5, noise=0.005, seed=1)),
            lambda w: write_bench(w, "new.json", noisy_runs(5, scaled(0.9), 0.005, seed=50)),
            "slower")
        for cell in document["cells"]:
            self.assertAlmostEqual(cell["ratio"], 0.9, delta=0.01)
            self.assertLess(cell["low"], cell["ratio"])
            self.assertLess(cell["high"], 0.98)
            self.assertLessEqual(cell["adjusted_p_value"], 0.05)
        for summary in document["summary"].values():
            self.assertAlmostEqual(summary["geometric_mean"], 0.9, delta=0.005)
            self.assertLess(summary["low"], 0.9)
            self.assertGreater(summary["high"], 0.9)
            self.assertEqual(summary["slower"], 26)
        self.assertEqual(document["counts"], {"faster": 0, "slower": 78, "same": 0,
                                              "unknown": 0})
        self.assertTrue(done.stdout.rstrip().endswith("78 cells: 0 faster, 78 slower, "
                                                      "0 same, 0 unknown"), done.stdout)

    def test_faster_on_the_cells_that_changed_only(self):
        with tempfile.TemporaryDirectory() as work:
            document, done = compare_json([
                write_reports(work, "a", 6, noise=0.005, seed=1),
                write_reports(work, "b", 6, scaled(1.25, 64, ("float", "double")), 0.005,
                              seed=30)], work)
        for cell in document["cells"]:
            changed = cell["type"] != "int32" and cell["compute_iters"] >= 64
            self.assertEqual(cell["verdict"], "faster" if changed else "same", cell)
            self.assertAlmostEqual(cell["ratio"], 1.25 if changed else 1.0, delta=0.02)
        self.assertEqual(document["summary"]["int32"]["same"], 26)
        self.assertIn("20 faster, 0 slower, 58 same", done.stdout)

    def test_a_shift_inside_heavy_noise_is_the_same(self):
        self.check(lambda w: write_bench(w, "a.json", noisy_runs(5, noise=0.3, seed=1)),
                   lambda w: write_bench(w, "b.json", noisy_runs(5, scaled(0.95), 0.3, seed=70)),
                   "same")

    def test_a_significant_change_within_the_threshold_is_the_same(self):
        # 1 % slower under tiny noise: clearly real, smaller than the threshold.
        baseline = lambda w: write_bench(w, "a.json", noisy_runs(6, noise=0.001, seed=1))
        contender = lambda w: write_bench(w, "b.json", noisy_runs(6, scaled(0.99), 0.001, 20))
        document, _ = self.check(baseline, contender, "same", args=["--threshold", "2"])
        self.assertTrue(all(c["adjusted_p_value"] <= 0.05 for c in document["cells"]))
        self.check(baseline, contender, "slower", args=["--threshold", "0.5"])

    def test_few_samples_find_a_change_of_few_cells_only_unadjusted(self):
        # 5 against 5: the smallest p-value is 2/252, which the adjustment over
        # 78 cells lets through only when 13 cells or more show a change.
        base = lambda w: write_bench(w, "a.json", noisy_runs(5, noise=0.005))
        three = lambda w: write_bench(w, "b.json", noisy_runs(
            5, scaled(0.8, 256, ("float",)), 0.005, seed=30))
        with tempfile.TemporaryDirectory() as work:
            document, done = compare_json([base(work), three(work)], work)
            self.assertEqual(verdicts(document), {"same"})
            self.assertEqual(len(document["warnings"]), 1, document["warnings"])
            # The three changed cells, and any other that the noise set apart.
            self.assertRegex(document["warnings"][0], (
                r"^\d+ cells apart, every sample of one side above every sample of the other, "
                r"but not found once adjusted over 78 cells: with 5 against 5 samples the "
                r"smallest p-value the Mann-Whitney test can give is 0.0079, so a difference "
                r"is found only where at least 13 cells show it; 7 samples on each side find "
                r"one in a single cell \(or compare in pairs with --run, or give --correction "
                r"none\)$"))
            self.assertGreaterEqual(int(document["warnings"][0].split()[0]), 3)
            for cell in document["cells"]:
                if cell["type"] == "float" and cell["compute_iters"] >= 256:
                    self.assertLess(cell["high"], 0.98)
                    self.assertEqual((cell["adjusted_low"], cell["adjusted_high"]), (0.0, None))
            rows = [line for line in done.stdout.splitlines() if line.startswith("float    256")]
            self.assertEqual(len(rows), 1, done.stdout)
            self.assertIn("[0.000, inf]", rows[0])
            self.assertTrue(rows[0].endswith(" same"), rows[0])
            document, _ = compare_json(["--correction", "none", base(work), three(work)], work)
            self.assertEqual(verdicts(document, ("float",), 256), {"slower"})
        # Seven samples a side find the three cells with the adjustment.
        self.check(lambda w: write_bench(w, "a.json", noisy_runs(7, noise=0.005)),
                   lambda w: write_bench(w, "b.json", noisy_runs(
                       7, scaled(0.8, 256, ("float",)), 0.005, seed=30)), "slower",
                   kinds=("float",), from_iters=256)

    def test_too_few_samples_give_no_verdict(self):
        cases = [  # runs per side, and what the warning counts
            (1, 1, "1 baseline sample against 1 contender sample"),
            (3, 3, "3 baseline samples against 3 contender samples"),
        ]
        for first, second, counted in cases:
            with self.subTest("%d against %d" % (first, second)):
                document, done = self.check(
                    lambda w: write_reports(w, "a", first, noise=0.001),
                    lambda w: write_reports(w, "b", second, scaled(0.5), 0.001, seed=9),
                    "unknown")
                self.assertEqual({c["reason"] for c in document["cells"]}, {"too few samples"})
                self.assertTrue(all(c["p_value"] is None for c in document["cells"]))
                for cell in document["cells"]:
                    self.assertAlmostEqual(cell["ratio"], 0.5, delta=0.01)
                warning = [line for line in done.stderr.splitlines() if "too few" in line]
                self.assertEqual(len(warning), 1, done.stderr)
                self.assertIn(counted, warning[0])
                self.assertIn("at least 4 samples on each side", warning[0])
                self.assertEqual(document["warnings"], [warning[0].split("warning: ", 1)[1]])
                self.assertIn("78 unknown", done.stdout)
        # Four against four can reach the level: the same halving is found.
        self.check(lambda w: write_reports(w, "a", 4, noise=0.001),
                   lambda w: write_reports(w, "b", 4, scaled(0.5), 0.001, seed=9), "slower")

    def test_cells_without_enough_samples_are_named(self):
        runs = noisy_runs(5, noise=0.005)
        document = bench_document(runs)
        for sample in range(3):
            document["cells"][3 * 16]["samples"]["rate_ops_per_s"][sample] = None  # float 64
        with tempfile.TemporaryDirectory() as work:
            old = write(work, "old.json", json.dumps(document))
            new = write_bench(work, "new.json", noisy_runs(5, scaled(0.8), 0.005, seed=40))
            result, done = compare_json([old, new], work)
            lost = [c for c in result["cells"] if c["verdict"] != "slower"]
            self.assertEqual([(c["type"], c["compute_iters"], c["verdict"], c["reason"])
                              for c in lost], [("float", 64, "unknown", "too few samples")])
            self.assertIn("in 1 cell: float 64", done.stderr)


class PairedTest(unittest.TestCase):
    """--run with fake commands that print reports."""

    def paired(self, work, command_a, command_b, pairs, extra=()):
        return compare_json(["--pairs", str(pairs)] + list(extra)
                            + ["--run", command_a, command_b], work)

    def test_fixed_reports(self):
        with tempfile.TemporaryDirectory() as work:
            fixed = write(work, "fixed.txt", report_text(model_rates()))
            slower = write(work, "slower.txt", report_text(model_rates(scaled(0.9))))
            document, done = self.paired(work, "cat " + fixed, "cat " + slower, 3)
            self.assertEqual(verdicts(document), {"slower"})
            for cell in document["cells"]:
                self.assertAlmostEqual(cell["ratio"], 0.9, delta=0.002)
                self.assertEqual(len(cell["baseline_rates_ops_per_s"]), 3)
            self.assertEqual(document["mode"], "paired")
            self.assertEqual(document["baseline"]["inputs"], ["cat " + fixed])
            self.assertEqual(document["contender"]["runs"], 3)
            progress = [line for line in done.stderr.splitlines() if ": pair " in line]
            self.assertEqual(len(progress), 3, done.stderr)
            for number, (line, order) in enumerate(zip(progress, ("AB", "BA", "AB")), 1):
                self.assertRegex(line, r"^korvanta-compare: pair %d/3: %s [0-9.]+ s, "
                                       r"%s [0-9.]+ s$" % (number, order[0], order[1]))
            # The same report on both sides: every pair's ratio is 1.
            document, _ = self.paired(work, "cat " + fixed, "cat " + fixed, 2)
            self.assertEqual(verdicts(document), {"same"})
            self.assertTrue(all(c["ratio"] == 1.0 and c["p_value"] == 1.0
                                for c in document["cells"]))

    def test_runs_alternate(self):
        # Each command logs its letter as it runs: the log is the order run,
        # which the JSON and the text must tell.
        cases = [  # options, pairs, the order expected (None: drawn)
            ([], 3, ["AB", "BA", "AB"]),
            (["--order", "alternate"], 4, ["AB", "BA", "AB", "BA"]),
            (["--order", "random", "--seed", "11"], 6, pairs.pair_orders(6, "random", 11)),
            (["--order", "random", "--seed", "12"], 5, pairs.pair_orders(5, "random", 12)),
            (["--order", "random"], 4, None),
        ]
        for options, count, expected in cases:
            with self.subTest(options=options, pairs=count), \
                    tempfile.TemporaryDirectory() as work:
                log = os.path.join(work, "order")
                report = write(work, "r.txt", report_text(model_rates()))
                command = "echo %s >> " + shlex.quote(log) + "; cat " + shlex.quote(report)
                document, done = self.paired(work, command % "A", command % "B", count, options)
                order = document["pair_order"]
                with open(log) as handle:
                    self.assertEqual(handle.read().split(), list("".join(order)))
                settings = document["settings"]
                random_order = "random" in options
                self.assertEqual(settings["order"], "random" if random_order else "alternate")
                if expected is not None:
                    self.assertEqual(order, expected)
                if random_order:
                    # A seed drawn is recorded, and gives the same order again.
                    self.assertEqual(pairs.pair_orders(count, "random", settings["seed"]), order)
                    scheme = "random, seed %d" % settings["seed"]
                else:
                    self.assertIsNone(settings["seed"])
                    scheme = "alternate"
                self.assertEqual(settings["pause_seconds"], 0.0)
                self.assertIn("\npairs:     %d in the order %s (%s); no pause between runs\n"
                              % (count, " ".join(order), scheme), done.stdout)
                self.assertIn("in the order %s (%s)" % (" ".join(order), scheme), done.stderr)

    def test_order_schemes(self):
        for count in range(1, 9):
            with self.subTest(pairs=count):
                alternate = pairs.pair_orders(count, "alternate")
                self.assertEqual(alternate, (["AB", "BA"] * count)[:count])
                drawn = [pairs.pair_orders(count, "random", seed) for seed in range(40)]
                for order in drawn:
                    # As many pairs of each order, one more of one when the count is odd.
                    self.assertEqual(len(order), count)
                    self.assertEqual(set(order) - {"AB", "BA"}, set())
                    self.assertLessEqual(abs(order.count("AB") - order.count("BA")), count % 2)
                # A seed gives its order; the seeds give several.
                self.assertEqual(drawn[7], pairs.pair_orders(count, "random", 7))
                if count >= 3:
                    self.assertGreater(len({tuple(order) for order in drawn}), 2)
                    self.assertIn(True, [order != alternate for order in drawn])
        plan = pairs.PairPlan(4, "random")
        self.assertEqual(plan.orders, pairs.pair_orders(4, "random", plan.seed))
        self.assertIsNone(pairs.PairPlan(4, "alternate", seed=3).seed)

    def test_a_position_effect_cancels_and_is_named(self):
        # The same command against itself on a host where every pair's second
        # run is 20 % slower, whichever command it is: the ratios B / A are 1
        # (but for the odd pair out), the verdicts "same", and one warning
        # names the cells.
        everywhere = ("float 0 to 512 (0.7", "; double 0 to 512 (0.7", "; int32 0 to 512 (0.7")
        cases = [  # options, pairs, from which iterations, named in the warning
            ([], 4, 0, "78 cells: ", everywhere,
             "with A first in 2 pairs and B first in 2 this cancels in the ratios B / A, "),
            (["--order", "random", "--seed", "5"], 6, 0, "78 cells: ", everywhere,
             "with A first in 3 pairs and B first in 3 this cancels"),
            ([], 5, 0, "78 cells: ", everywhere,
             "with A first in 3 pairs and B first in 2 this cancels in the ratios B / A but "
             "for 1/5 of it (an even number of pairs cancels it wholly)"),
            ([], 4, 256, "9 cells: float 256 to 512 (0.", ("; double 256 to 512 (0.",
                                                          "; int32 256 to 512 (0."), ""),
        ]
        for options, count, from_iters, named, types, cancels in cases:
            with self.subTest(options=options, pairs=count, from_iters=from_iters), \
                    tempfile.TemporaryDirectory() as work:
                same = fake_command("--noise", "0.01", "--seed", "3", "--from-iters",
                                    str(from_iters), "--second-scale", "0.8", "--counter",
                                    os.path.join(work, "runs"))
                document, done = self.paired(work, same, same, count, options)
                order = document["pair_order"]
                self.assertEqual(verdicts(document), {"same"})
                # What is left of the effect in the geometric mean of the ratios.
                left = 0.8 ** ((order.count("AB") - order.count("BA")) / count)
                for cell in document["cells"]:
                    hit = cell["compute_iters"] >= from_iters
                    self.assertAlmostEqual(cell["ratio"], left if hit else 1.0, delta=0.03)
                    position = cell["position"]
                    self.assertEqual(set(position), POSITION_KEYS)
                    self.assertEqual(position["verdict"], "slower" if hit else "same", cell)
                    if hit:
                        self.assertAlmostEqual(position["ratio"], 0.8, delta=0.02)
                        self.assertLess(position["adjusted_high"], 0.98)
                hits = sum(cell["compute_iters"] >= from_iters for cell in document["cells"])
                self.assertEqual(document["position"]["slower"], hits)
                self.assertEqual(len(document["warnings"]), 1, document["warnings"])
                warning = document["warnings"][0]
                self.assertTrue(warning.startswith(
                    "the run second in a pair read slower than the first in " + named), warning)
                for text in types + (cancels, "(second / first, geometric mean over %d pairs)"
                                     % count, "pause between runs (--pause SECONDS), run "
                                     "nothing else on the machine meanwhile, and pin the threads"):
                    self.assertIn(text, warning)
                self.assertIn("korvanta-compare: warning: " + warning + "\n", done.stderr)

    def test_a_real_difference_is_found_in_either_order(self):
        for options in ([], ["--order", "random", "--seed", "2"]):
            with self.subTest(options=options), tempfile.TemporaryDirectory() as work:
                a = fake_command("--noise", "0.01", "--seed", "100", "--counter",
                                 os.path.join(work, "a"))
                b = fake_command("--noise", "0.01", "--seed", "900", "--counter",
                                 os.path.join(work, "b"), "--scale", "0.9")
                document, done = self.paired(work, a, b, 4, options)
                self.assertEqual(verdicts(document), {"slower"})
                for cell in document["cells"]:
                    self.assertAlmostEqual(cell["ratio"], 0.9, delta=0.02)
                    self.assertLess(cell["adjusted_high"], 0.98)
                    # A difference between the commands is no position effect.
                    self.assertEqual(cell["position"]["verdict"], "same")
                self.assertEqual(document["warnings"], [])
                self.assertIn("78 cells: 0 faster, 78 slower, 0 same, 0 unknown", done.stdout)

    def test_pause_between_runs(self):
        with tempfile.TemporaryDirectory() as work:
            started = os.path.join(work, "started")
            command = fake_command("--started", started)
            document, done = self.paired(work, command, command, 2, ["--pause", "0.4"])
            with open(started) as handle:
                times = [float(line) for line in handle]
            # Each run starts at least the pause after the one before it began.
            self.assertEqual(len(times), 4)
            for before, after in zip(times, times[1:]):
                self.assertGreaterEqual(after - before, 0.4)
            self.assertEqual(document["settings"]["pause_seconds"], 0.4)
            self.assertIn("; a pause of 0.4 s between runs\n", done.stdout)
            self.assertIn("(alternate), 0.4 s between runs: A = ", done.stderr)

    def test_three_noisy_pairs_find_a_real_slowdown(self):
        # Like a slower SIMD target: the compute-bound cells lose, memory-bound ones not.
        with tempfile.TemporaryDirectory() as work:
            counter_a, counter_b = (os.path.join(work, name) for name in ("a", "b"))
            a = fake_command("--noise", "0.02", "--seed", "100", "--counter", counter_a)
            b = fake_command("--noise", "0.02", "--seed", "900", "--counter", counter_b,
                             "--scale", "0.5", "--from-iters", "64")
            document, _ = self.paired(work, a, b, 3)
            self.assertEqual(verdicts(document, from_iters=64), {"slower"})
            self.assertEqual(verdicts(document, from_iters=0) - {"slower"}, {"same"})
            for cell in document["cells"]:
                if cell["compute_iters"] >= 64:
                    self.assertLess(cell["low"], 0.5 * 1.05)
                    self.assertGreater(cell["high"], 0.5 * 0.95)

    def test_a_self_comparison_marks_nothing(self):
        with tempfile.TemporaryDirectory() as work:
            counter = os.path.join(work, "runs")
            same = fake_command("--noise", "0.03", "--seed", "7", "--counter", counter)
            document, done = self.paired(work, same, same, 4)
            self.assertEqual(verdicts(document), {"same"})
            self.assertIn("78 cells: 0 faster, 0 slower, 78 same, 0 unknown", done.stdout)

    def test_one_pair_is_too_few(self):
        with tempfile.TemporaryDirectory() as work:
            document, done = self.paired(work, fake_command(), fake_command("--scale", "0.5"),
                                         1)
            self.assertEqual(verdicts(document), {"unknown"})
            self.assertIn("too few samples for a verdict in any cell: 1 pair", done.stderr)

    def test_commands_that_fail_or_print_no_report(self):
        cases = [
            ("A fails", "exit 3", fake_command(),
             "command A (exit 3) failed in pair 1 (exit status 3)"),
            ("B fails and says why", fake_command(),
             "echo 'korvanta-cpu: unknown SIMD target' >&2; exit 2",
             "failed in pair 1 (exit status 2): korvanta-cpu: unknown SIMD target"),
            ("B killed", fake_command(), "kill -9 $$", "(killed by signal 9)"),
            ("B prints nothing", fake_command(), "true",
             "command B (true) printed no complete report in pair 1: the input is empty"),
            ("B cut off", fake_command(), fake_command("--partial"),
             "printed no complete report in pair 1: the report is partial (26 rows"),
            ("B prints other rows", fake_command(), fake_command("--rows", "12"),
             "printed other cells in pair 1 than command A in pair 1: 12 iteration counts "
             "(0 to 28) x float, double, int32 against 26 iteration counts (0 to 512)"),
            ("no such program", "/no/such/program", fake_command(), "(exit status 127)"),
        ]
        for name, a, b, reason in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                json_path = os.path.join(work, "out.json")
                done = run_tool(["--pairs", "2", "--json", json_path, "-o",
                                 os.path.join(work, "p.png"), "--run", a, b], work)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertEqual(done.stdout, "")
                last = done.stderr.splitlines()[-1]
                self.assertTrue(last.startswith("korvanta-compare: "), done.stderr)
                self.assertIn(reason, last)
                # The pair's progress line was ended before the message.
                self.assertRegex(done.stderr.splitlines()[-2],
                                 r"(pair 1/2: A.*|running A and B in 2 pairs.*)$")
                self.assertEqual(sorted(os.listdir(work)), [])


if __name__ == "__main__":
    unittest.main()
