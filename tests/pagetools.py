"""Readers for the tests of curve pages, plots and PDF curve files (their fixtures
are in conftest.py)."""
import re
import subprocess


def listed_curve(orvo, cycle_nr=1, channel_nr=1, order=0):
    """The curve of batch 1 of the order-th listed order (the first by default), made by
    calling the accessor."""
    return orvo(orvo.getordernrs().iloc[order], "1", cycle_nr, channel_nr)


def _run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def pdf_pages(path):
    """Page count of a PDF file, read by pdfinfo."""
    return int(re.search(r"^Pages:\s+(\d+)", _run("pdfinfo", str(path)), re.M).group(1))


def pdf_size(path):
    """Page size line of a PDF file, read by pdfinfo."""
    return re.search(r"^Page size:\s+(.*)$", _run("pdfinfo", str(path)), re.M).group(1)


def pdf_text(path, page=None):
    """Text of a PDF file (or of one page), read by pdftotext; pages end in a form feed."""
    pick = ["-f", str(page), "-l", str(page)] if page else []
    return _run("pdftotext", *pick, str(path), "-")


def texts(axes):
    """(x, y, text) of every text of the axes, in drawing order."""
    return [(*t.get_position(), t.get_text()) for t in axes.texts]


def lines(axes):
    """(xdata, ydata, width, style, colour) of every line of the axes, in drawing order."""
    return [(tuple(ln.get_xdata()), tuple(ln.get_ydata()), ln.get_linewidth(), ln.get_linestyle(), ln.get_color())
            for ln in axes.get_lines()]


def pdf_writer_class():
    """The class of the module's PDF writers: a PdfPages subclass that the module keeps out of
    its namespace."""
    from matplotlib.backends.backend_pdf import PdfPages
    import pelvaro  # noqa: F401  (makes the class)
    (writer,) = [c for c in PdfPages.__subclasses__() if c.__module__ == "pelvaro"]
    return writer
