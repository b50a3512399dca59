"""Fixtures and readers for the tests of curve pages and PDF curve files.

Import the fixtures into a test module with `from pagetools import *`.
"""
import contextlib
import re
import subprocess
from collections import defaultdict
from itertools import count

import pytest

__all__ = ["pages", "figure", "fresh_counts", "pdf_pages", "pdf_size", "pdf_text", "texts", "lines"]


@pytest.fixture
def pages():
    """The pelvaro module with a clean page state: an empty PDF registry before
    the test, every writer closed and the figures gone after it."""
    import matplotlib.pyplot as plt
    import pelvaro

    pelvaro.VelaDraw.save_pdf()
    plt.close("all")
    yield pelvaro
    registry = pelvaro.VelaDraw.hub_pdfs
    for writer in registry.values():
        with contextlib.suppress(Exception):
            writer.close()
    registry.clear()
    plt.close("all")


@pytest.fixture
def figure(pages):
    """The current figure, new and empty."""
    import matplotlib.pyplot as plt
    return plt.figure()


@pytest.fixture
def fresh_counts(pages, monkeypatch):
    """Page counters as in a new process."""
    counts = defaultdict(count)
    monkeypatch.setattr(pages.VelaDraw, "hub_counts", counts)
    return counts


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
