"""help() and inspect.signature on the module, its classes, their members and
the module functions.

The reference for every text signature is pybind11's own record of the
arguments a function accepts: a call with a keyword that no member takes fails
before the member runs, with a TypeError that lists that record. The defaults
are checked a second time by behaviour: a reading member called with its
signature's defaults spelled out answers as it does when called bare."""
import inspect
import pydoc
import re
import types

import numpy as np
import pandas as pd
import pytest

from pagetools import pdf_writer_class

CLASSES = ["EO", "Orvo2005", "VelaHub", "VelaPdfPages", "VelaDraw", "VelaReport", "VelaOrder", "VelaBatch", "VelaCycle",
           "VelaCurve"]
FUNCTIONS = ["writeheader", "writerow", "eowrite", "draw_line", "dbscan3", "dbscan_core", "draw_dbscan3",
             "cluster_dbscan3", "draw_cluster", "mpl_font", "mpl_figsize", "connect", "gethostbyconfig"]
PUBLIC_DUNDERS = {"__init__", "__call__"}
WRITER = "VelaPdfPages"   # the PDF writer: a class of the module kept out of its namespace
MEMBER_KINDS = {"instancemethod": "method", "classmethod": "classmethod", "staticmethod": "staticmethod",
                "property": "property"}


def class_of(pelvaro, name):
    return pdf_writer_class() if name == WRITER else getattr(pelvaro, name)


def members(pelvaro):
    """(class name, member name, kind) of every public member of every class."""
    found = []
    for name in CLASSES:
        for member, value in vars(class_of(pelvaro, name)).items():
            kind = MEMBER_KINDS.get(type(value).__name__)
            if kind and (not member.startswith("_") or member in PUBLIC_DUNDERS):
                found.append((name, member, kind))
    return found


def function_of(pelvaro, owner, member):
    """The callable whose text signature and argument record belong together."""
    if owner is None:
        function = getattr(pelvaro, member)
        return getattr(function, "__wrapped__", function)
    return getattr(class_of(pelvaro, owner), member)


# -- the argument record ---------------------------------------------------------------------

def split_top_level(text):
    """Comma-separated parts of text, commas inside brackets kept."""
    parts, depth, current = [], 0, ""
    for ch in text:
        depth += ch in "[({"
        depth -= ch in "])}"
        if ch == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += ch
    return parts + [current.strip()] if current.strip() else parts


def record(function):
    """[(name, repr of default or None)] and '*' / '*args' markers, as pybind11 records them."""
    with pytest.raises(TypeError, match="incompatible function arguments") as caught:
        function(__no_such_argument__=1)
    listed = re.search(r"\n    1\. \((.*)\) -> ", str(caught.value)).group(1)
    entries = []
    for part in split_top_level(listed):
        found = re.fullmatch(r"(\*{0,2}\w*)(?:: [\w.]+)?(?: = (.*))?", part)
        entries.append(found.group(1) if found.group(1).startswith("*") else (found.group(1), found.group(2)))
    return entries


def from_signature(signature):
    entries, keyword_only = [], False
    for p in signature.parameters.values():
        if p.kind is p.VAR_POSITIONAL:
            entries.append("*" + p.name)
            keyword_only = True
            continue
        if p.kind is p.VAR_KEYWORD:
            entries.append("**" + p.name)
            continue
        if p.kind is p.KEYWORD_ONLY and not keyword_only:
            entries.append("*")
            keyword_only = True
        entries.append((p.name, None if p.default is p.empty else repr(p.default)))
    return entries


# -- docstrings --------------------------------------------------------------------------------

def doc_of(pelvaro, owner, member, kind):
    """The docstring help() shows: the function's, or the property's own."""
    cls = class_of(pelvaro, owner)
    return vars(cls)[member].__doc__ if kind == "property" else getattr(cls, member).__doc__


def check_docstring(doc, where):
    assert doc and doc.strip(), f"{where} has no docstring"
    assert "-> object" not in doc and "(self: object" not in doc, f"{where} shows pybind11's generated signature"
    lines = doc.strip().splitlines()
    assert len(lines) <= 2, f"{where}: {len(lines)} lines"
    assert doc.rstrip().endswith("."), f"{where} ends without a full stop"


def test_every_class_member_and_function_is_found(pelvaro):
    classes = {n for n, v in vars(pelvaro).items() if isinstance(v, type) and v.__module__ == "pelvaro"}
    functions = {n for n, v in vars(pelvaro).items()
                 if isinstance(v, types.BuiltinFunctionType) or hasattr(v, "__wrapped__")}
    assert classes == set(CLASSES) - {WRITER}
    assert WRITER not in vars(pelvaro)
    assert functions == set(FUNCTIONS)
    assert len(members(pelvaro)) == 147


def test_module_docstring(pelvaro):
    assert "quarnel.ini" in pelvaro.__doc__ and "Orvo2005" in pelvaro.__doc__
    text = pydoc.render_doc(pelvaro, renderer=pydoc.plaintext)
    assert pelvaro.__doc__.splitlines()[0] in text and "-> object" not in text


def test_every_class_member_and_function_has_a_docstring(pelvaro):
    missing = []
    for where, doc in ([(name, class_of(pelvaro, name).__doc__) for name in CLASSES]
                       + [(f"{o}.{m}", doc_of(pelvaro, o, m, kind)) for o, m, kind in members(pelvaro)]
                       + [(name, getattr(pelvaro, name).__doc__) for name in FUNCTIONS]):
        try:
            check_docstring(doc, where)
        except AssertionError as problem:
            missing.append(str(problem).splitlines()[0])
    assert not missing, "\n".join(missing)


# -- signatures against the record --------------------------------------------------------------

def test_signatures_agree_with_the_accepted_arguments(pelvaro):
    table = [(None, name, "function") for name in FUNCTIONS] + [m for m in members(pelvaro) if m[2] != "property"]
    disagreeing = []
    for owner, member, kind in table:
        function = function_of(pelvaro, owner, member)
        accepted = record(function)
        if kind == "classmethod":
            accepted = accepted[1:]  # the class, bound when the operation is read
        try:
            shown = from_signature(inspect.signature(function))
        except ValueError as error:
            shown = f"no signature: {error}"
        if shown != accepted:
            disagreeing.append(f"{owner}.{member}: signature {shown}, accepts {accepted}")
    assert not disagreeing, "\n".join(disagreeing)
    assert len(table) == 13 + 145


def test_class_signature_is_its_call(pelvaro):
    with_constructor = [n for n in CLASSES if "__init__" in vars(class_of(pelvaro, n))]
    assert with_constructor == ["EO", "Orvo2005", "VelaPdfPages", "VelaOrder", "VelaBatch", "VelaCycle", "VelaCurve"]
    for name in with_constructor:
        cls = class_of(pelvaro, name)
        init = inspect.signature(cls.__init__)
        assert list(init.parameters)[0] == "self"
        assert inspect.signature(cls) == init.replace(parameters=list(init.parameters.values())[1:])
        assert f"{name}{inspect.signature(cls)}" in pydoc.render_doc(cls, renderer=pydoc.plaintext)


def test_bound_members_drop_self(pelvaro, curve):
    assert str(inspect.signature(curve.draw_all)) == "(ref=None, *, keypoint=False)"
    assert str(inspect.signature(curve.orvo.getordernrs)) == "(order_nr=None)"
    assert str(inspect.signature(pelvaro.writerow)) == "(worksheet, fmt, row, grid=10)"
    assert "getpeak(self)" in pydoc.render_doc(pelvaro.VelaCurve.getpeak, renderer=pydoc.plaintext)


# -- the defaults by behaviour ----------------------------------------------------------------

def comparable(value):
    """A plain, comparable form of what a reading member returns (NaN as text)."""
    if isinstance(value, pd.DataFrame):
        return "DataFrame", list(value.columns), comparable(value.to_numpy().tolist())
    if isinstance(value, pd.Series):
        return "Series", list(value.index), comparable(value.to_numpy().tolist())
    if isinstance(value, np.ndarray):
        return "ndarray", comparable(value.tolist())
    if hasattr(value, "sections") and hasattr(value, "defaults"):  # a ConfigParser
        return "ConfigParser", dict(value.defaults()), {s: dict(value[s]) for s in value.sections()}
    if isinstance(value, (tuple, list)):
        return type(value).__name__, [comparable(v) for v in value]
    if isinstance(value, dict):
        return "dict", {k: comparable(v) for k, v in value.items()}
    if isinstance(value, float) and value != value:
        return "nan"
    return value


def outcome(call):
    try:
        return "returns", comparable(call())
    except Exception as error:  # the same failure either way is agreement too
        return "raises", type(error).__name__, str(error)


def spelled_out_defaults(function):
    """Every parameter's default as a keyword, or None when one has none."""
    parameters = list(inspect.signature(function).parameters.values())
    if any(p.default is p.empty for p in parameters):
        return None
    return {p.name: p.default for p in parameters}


@pytest.fixture
def readers(pelvaro, orvo, curve, tmp_path, monkeypatch):
    """(label, object) pairs whose reading members are called: a curve with cursor,
    level and interval set, its batch, an accessor and an EO of a sample."""
    monkeypatch.chdir(tmp_path)
    curve.setcursorbyeo()
    curve.setcursory(float(curve.getpeak()["Y"]) / 2)
    curve.setintervaly(0.0, 10.0)
    eo = pelvaro.EO(ma=2)(pd.Series([10.0, 12.0, 11.0, 13.0]))
    return [("curve", curve), ("batch", curve.batch(curve.batch_nr)), ("accessor", orvo), ("EO", eo),
            ("module", pelvaro)]


NOT_READERS = {"getpdfhandle"}  # opens a PDF file


def test_reading_members_answer_alike_with_their_defaults_spelled_out(readers):
    compared = 0
    for label, target in readers:
        names = sorted(n for n in dir(target) if n.startswith("get") and n not in NOT_READERS)
        for name in names:
            function = getattr(target, name)
            if not callable(function):
                continue
            defaults = spelled_out_defaults(function)
            if defaults is None:
                continue
            assert outcome(function) == outcome(lambda: function(**defaults)), f"{label}.{name}"
            compared += 1
    assert compared >= 80, compared


@pytest.mark.parametrize("setter", ["mpl_font", "mpl_figsize", "VelaDraw.figsize"])
def test_plot_presets_with_their_defaults_spelled_out(pelvaro, setter):
    import matplotlib
    owner, _, name = setter.rpartition(".")
    function = getattr(getattr(pelvaro, owner) if owner else pelvaro, name)
    start = {"font.sans-serif": ["DejaVu Sans"], "axes.unicode_minus": True, "figure.figsize": [1.0, 1.0]}
    settled = []
    with matplotlib.rc_context():
        for call in (function, lambda: function(**spelled_out_defaults(function))):
            matplotlib.rcParams.update(start)
            call()
            settled.append([matplotlib.rcParams[k] for k in start])
    assert settled[0] == settled[1] != list(start.values())
