"""The verdicts and the settings they rest on (no SciPy here: a command line
that is refused need not wait for it to load)."""

# Verdicts, as the text and the JSON name them.
FASTER, SLOWER, SAME, UNKNOWN = "faster", "slower", "same", "unknown"
VERDICTS = (FASTER, SLOWER, SAME, UNKNOWN)
# Why a verdict is unknown.
TOO_FEW = "too few samples"
NO_MEASUREMENT = "no measurement"


class Settings:
    def __init__(self, level=0.05, threshold=0.02, correction="fdr"):
        self.level = level              # significance level of each test
        self.threshold = threshold      # relative change that is still "same"
        self.correction = correction    # "fdr" (Benjamini-Hochberg) or "none"


def count_verdicts(cells):
    counts = {verdict: 0 for verdict in VERDICTS}
    for cell in cells:
        counts[cell.verdict] += 1
    return counts
