"""Writing what the tool makes: whole or not at all."""

import os
import stat
import sys
import tempfile

# Picture formats by the extension of the output's name.
PICTURE_FORMATS = {".png": "png", ".svg": "svg", ".pdf": "pdf"}


def same_file(first, second):
    """Whether two names are one file (False where either is not there)."""
    try:
        return os.path.samefile(first, second)
    except OSError:
        return False


def picture_format(path):
    """The format for a picture file; raises ValueError for other names."""
    extension = os.path.splitext(path)[1].lower()
    if extension not in PICTURE_FORMATS:
        raise ValueError("cannot write %r: the file name must end in %s"
                         % (path, ", ".join(sorted(PICTURE_FORMATS))))
    return PICTURE_FORMATS[extension]


def _new_file_mode():
    umask = os.umask(0)
    os.umask(umask)
    return 0o666 & ~umask


def write_whole(path, data):
    """Writes data to path, "-" being standard output; raises OSError.

    A file is written to a temporary one in the same folder and renamed over
    the target, so a failure (no such folder, a full disk) leaves the old file
    or none, never a partial one. A device or a pipe is written to directly:
    there is nothing to rename over (and renaming over /dev/null would replace
    it). A symbolic link keeps pointing where it did: its target is replaced.
    """
    if path == "-":
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
        return
    target = os.path.realpath(path)
    try:
        mode = os.stat(target).st_mode
    except FileNotFoundError:
        mode = None
    if mode is not None and not stat.S_ISREG(mode) and not stat.S_ISDIR(mode):
        with open(target, "wb") as handle:
            handle.write(data)
        return

    descriptor, temporary = tempfile.mkstemp(
        dir=os.path.dirname(target), prefix="." + os.path.basename(target) + ".",
        suffix=".part")
    try:
        with os.fdopen(descriptor, "wb") as handle:
            handle.write(data)
            handle.flush()
            os.fsync(handle.fileno())
        # mkstemp makes the file private; give it the mode a plain open would,
        # or keep the one of the file it replaces.
        os.chmod(temporary, stat.S_IMODE(mode) if mode is not None else _new_file_mode())
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise
