"""The public namespace of the module holds exactly the imported names, the
module values, the thirteen module functions and the nine classes, in the
order the load binds them; the PDF writer class and the libraries the
operations import for themselves are not among them. Read in a fresh
interpreter, so no other test's changes to the module are seen."""
import json

import pytest
from matplotlib.backends.backend_pdf import PdfPages

from pagetools import listed_curve, pdf_writer_class

IMPORTED = ["os", "sys", "io", "datetime", "xlsxwriter", "contextlib", "contextmanager", "configparser", "pymssql",
            "np", "pd", "mpl", "plt", "count", "cycler", "namedtuple", "defaultdict", "interpolate", "Line2D",
            "PdfPages", "measure", "DBSCAN", "excelwrite"]
PUBLIC = IMPORTED + [
    "EO", "today", "writeheader", "writerow", "eowrite", "EPS", "MIN_SAMPLES", "MAX_SECONDS", "draw_line",
    "dbscan3", "dbscan_core", "draw_dbscan3", "cluster_dbscan3", "draw_cluster", "font_chinese", "mpl_font",
    "cmap24", "reference_s", "mpl_figsize", "connect", "gethostbyconfig", "Orvo2005", "VelaHub", "VelaDraw",
    "VelaReport", "VelaOrder", "VelaBatch", "VelaCycle", "VelaCurve"]

PROBE = r"""
import json
import pelvaro
star = {}
exec("from pelvaro import *", star)
del star["__builtins__"]
print(json.dumps({"order": [n for n in vars(pelvaro) if not n.startswith("_")],
                  "dir": [n for n in dir(pelvaro) if not n.startswith("_")],
                  "star": sorted(star)}))
"""


@pytest.fixture(scope="module")
def fresh_names(fresh):
    result = fresh.run(PROBE, timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    return json.loads(result.stdout)


def test_public_names_in_load_order(fresh_names):
    assert fresh_names["order"] == PUBLIC


@pytest.mark.parametrize("view", ["dir", "star"])
def test_dir_and_wildcard_import_give_the_listed_names(fresh_names, view):
    assert fresh_names[view] == sorted(PUBLIC)


def test_the_pdf_writer_is_a_pdf_pages_outside_the_namespace(orvo, pages, tmp_path):
    writer = listed_curve(orvo).getpdfhandle(str(tmp_path))
    assert isinstance(writer, PdfPages) and type(writer) is pdf_writer_class()
    assert type(writer).__name__ not in vars(pages) and "weakref" not in vars(pages)
