"""korvanta-compare: tells whether two sets of korvanta-cpu measurements differ."""
