"""korvanta-plot: roofline pictures and JSON from korvanta-cpu reports."""
