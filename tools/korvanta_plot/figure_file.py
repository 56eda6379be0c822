"""A drawn matplotlib figure as the bytes of a PNG, SVG or PDF file."""

import io

# 100 dots per inch: a 12 x 8 inch figure makes a 1200 x 800 pixel PNG.
FIGURE_DPI = 100


def setup_matplotlib():
    import matplotlib
    matplotlib.use("Agg")
    # Text stays text in SVG and PDF: selectable, searchable, editable.
    matplotlib.rcParams["svg.fonttype"] = "none"
    matplotlib.rcParams["pdf.fonttype"] = 42
    import matplotlib.pyplot as plt
    return plt


def figure_bytes(plt, figure, fmt, title):
    """A drawn figure's bytes in the given format; the figure is closed then."""
    buffer = io.BytesIO()
    figure.savefig(buffer, format=fmt, dpi=FIGURE_DPI, metadata=_metadata(fmt, title))
    plt.close(figure)
    picture = buffer.getvalue()
    if fmt == "png":
        picture = _small_png(picture)
    return picture


def _metadata(fmt, title):
    if fmt == "png":
        return {"Software": "korvanta-plot"}
    return {"Creator": "korvanta-plot", "Title": title}


def _small_png(picture):
    """The picture with a 256-colour palette: a third of the size, and the
    flat colours of a chart lose nothing visible."""
    try:
        from PIL import Image
    except ImportError:
        return picture
    image = Image.open(io.BytesIO(picture)).convert("RGB")
    buffer = io.BytesIO()
    image.quantize(colors=256, method=Image.Quantize.MEDIANCUT).save(
        buffer, format="PNG", optimize=True)
    return buffer.getvalue()
