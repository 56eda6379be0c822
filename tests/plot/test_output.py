"""Tests of korvanta-plot's writing of its files: outputs that cannot be
written, and files replaced whole."""

import os
import resource
import signal
import stat
import tempfile
import unittest

from plot_fixtures import FIXTURE, files_under, png_size, run_tool
# After plot_fixtures, which puts the tool's folder on the path.
from korvanta_plot import output


class OutputTest(unittest.TestCase):
    """Outputs that cannot be written: one line, status 1, no partial file."""

    def check_unwritable(self, args, setup=None):
        with tempfile.TemporaryDirectory() as work:
            if setup:
                setup(work)
            before = files_under(work)
            result = run_tool(args + [FIXTURE], "", work)
            message = result.stderr.decode()
            self.assertEqual(result.returncode, 1, message)
            self.assertTrue(message.startswith("korvanta-plot: cannot write "), message)
            self.assertEqual(message.count("\n"), 1, message)
            self.assertEqual(files_under(work), before)
            return message

    def test_unwritable_outputs(self):
        def plain_file(work):
            with open(os.path.join(work, "plain"), "w") as handle:
                handle.write("a file, not a folder\n")

        def folder_in_the_way(work):
            os.mkdir(os.path.join(work, "taken.png"))

        def link_to_a_full_disk(work):
            os.symlink("/dev/full", os.path.join(work, "full.svg"))
        cases = [
            ("a missing folder", ["-o", "no-such-folder/r.png"], None, "No such file"),
            ("a path under a file", ["-o", "plain/r.png"], plain_file, "Not a directory"),
            ("a folder in the picture's place", ["-o", "taken.png"], folder_in_the_way,
             "Is a directory"),
            ("a full disk", ["-o", "full.svg"], link_to_a_full_disk, "No space left"),
            ("JSON to a full disk", ["--json", "/dev/full"], None, "No space left"),
            # sysfs takes no new files, even from root.
            ("no permission", ["-o", "/sys/korvanta-plot-test.png"], None, ""),
        ]
        for name, args, setup, reason in cases:
            with self.subTest(name):
                message = self.check_unwritable(args, setup)
                self.assertIn(reason, message)

    def test_a_read_only_folder(self):
        with tempfile.TemporaryDirectory() as work:
            folder = os.path.join(work, "read-only")
            os.mkdir(folder)
            os.chmod(folder, 0o555)
            try:
                if os.access(folder, os.W_OK):
                    self.skipTest("permissions do not stop this user (root)")
                result = run_tool(["-o", os.path.join(folder, "r.png"), FIXTURE], "", work)
                self.assertEqual(result.returncode, 1)
                self.assertIn("Permission denied", result.stderr.decode())
                self.assertEqual(os.listdir(folder), [])
            finally:
                os.chmod(folder, 0o755)

    def test_a_picture_replaces_the_old_one_whole(self):
        with tempfile.TemporaryDirectory() as work:
            old = os.path.join(work, "r.png")
            with open(old, "wb") as handle:
                handle.write(b"old picture")
            os.chmod(old, 0o640)
            os.symlink("r.png", os.path.join(work, "link.png"))
            for name in ("r.png", "link.png"):
                result = run_tool(["-o", name, FIXTURE], "", work)
                self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(sorted(os.listdir(work)), ["link.png", "r.png"])
            self.assertTrue(os.path.islink(os.path.join(work, "link.png")))
            self.assertEqual(stat.S_IMODE(os.stat(old).st_mode), 0o640)
            with open(old, "rb") as handle:
                self.assertEqual(png_size(handle.read()), (1200, 800))


    def test_a_write_cut_short_leaves_the_old_file(self):
        # A file size limit stops the write in the middle, as a full disk
        # would; permissions cannot, as root.
        with tempfile.TemporaryDirectory() as work:
            target = os.path.join(work, "r.svg")
            with open(target, "wb") as handle:
                handle.write(b"old picture")
            limit = resource.getrlimit(resource.RLIMIT_FSIZE)
            handler = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, limit[1]))
            try:
                with self.assertRaises(OSError):
                    output.write_whole(target, b"x" * 100000)
            finally:
                resource.setrlimit(resource.RLIMIT_FSIZE, limit)
                signal.signal(signal.SIGXFSZ, handler)
            self.assertEqual(os.listdir(work), ["r.svg"])
            with open(target, "rb") as handle:
                self.assertEqual(handle.read(), b"old picture")


if __name__ == "__main__":
    unittest.main()
