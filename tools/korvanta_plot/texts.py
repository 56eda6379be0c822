"""Wording shared by the picture, the warnings and the progress lines."""


def plural(count, noun):
    return "%d %s%s" % (count, noun, "" if count == 1 else "s")


def either(words):
    """The words as alternatives: "float, double or int32"."""
    return " or ".join(filter(None, (", ".join(words[:-1]), words[-1])))


def number_text(value):
    """Short human-readable number: 3 significant digits, no exponent."""
    if value >= 100:
        return "%.0f" % value
    if value >= 10:
        return "%.1f" % value
    if value >= 1:
        return "%.2f" % value
    return "%.3g" % value


def size_text(count):
    """Bytes in the binary units korvanta-cpu calls KB, MB and GB."""
    for unit, size in (("GB", 1 << 30), ("MB", 1 << 20), ("KB", 1 << 10)):
        if count >= size:
            return "%g %s" % (float("%.3g" % (count / size)), unit)
    return "%d bytes" % count


def binary_size_text(count):
    """Bytes in KiB, MiB and GiB, as korvanta-bench's working-set sweep
    names sizes: "240 KiB", "1.5 GiB"."""
    for unit, size in (("TiB", 1 << 40), ("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if count >= size:
            amount = count / size
            # Three figures, but 1023 MiB stays 1023, not 1020.
            digits = "%.0f" % amount if amount >= 100 else "%g" % float("%.3g" % amount)
            return "%s %s" % (digits, unit)
    return "%d bytes" % count
