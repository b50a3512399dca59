"""Which file a recorded row goes into: every spelling of one file's path gives
one workbook, a sheet's rows and columns end where Excel's end (a row beyond is
refused, never left out), and a file name is text. Read back with openpyxl."""
import os
import pathlib
import re
import zipfile

import openpyxl
import pytest

ROWS, COLUMNS = 1048576, 16384  # of one sheet, row 1 holding the column names


@pytest.fixture
def writer():
    import exceltools
    return exceltools.excelwrite()


def values(path, sheet="s"):
    return [[cell.value for cell in row] for row in openpyxl.load_workbook(path)[sheet].iter_rows()]


# -- a sheet's limits ---------------------------------------------------------------------------

def test_a_row_past_the_last_row_is_refused_and_the_others_are_saved(tmp_path, writer):
    book = str(tmp_path / "long.xlsx")
    for _ in range(ROWS - 2):
        writer(book, "s", [], [])  # empty rows: cheap to record and to save
    writer(book, "s", [7], ["n"])  # the last row the sheet holds
    with pytest.raises(ValueError) as refused:
        writer(book, "s", [8], ["n"])
    assert re.search(re.escape(repr(book)) + r".*1,048,576", str(refused.value))
    assert "sheet 's'" in str(refused.value)
    writer(book, "t", [9], ["n"])  # another sheet of the workbook has its own rows
    writer.save(1)
    sheet = openpyxl.load_workbook(book)["s"]
    assert (sheet.max_row, sheet.max_column) == (ROWS, 1)
    assert [sheet.cell(1, 1).value, sheet.cell(ROWS, 1).value] == ["n", 7]
    with zipfile.ZipFile(book) as content:  # every cell the sheet holds
        assert re.findall(r'<c r="(\w+)"', content.read("xl/worksheets/sheet1.xml").decode()) == ["A1", f"A{ROWS}"]
    assert values(book, "t") == [["n"], [9]]


def test_a_row_past_the_last_column_is_refused_and_the_others_are_saved(tmp_path, writer):
    book = str(tmp_path / "wide.xlsx")
    names = [f"c{i}" for i in range(COLUMNS + 1)]
    with pytest.raises(ValueError, match=re.escape(repr(book)) + ".*16,385 columns.*16,384"):
        writer(book, "s", list(range(COLUMNS + 1)), names)
    writer(book, "s", list(range(COLUMNS)), names[:COLUMNS])  # exactly as many as a sheet holds
    with pytest.raises(ValueError, match="sheet 's'.*16,385 columns"):
        writer(book, "s", [1, 2], ["c0", "new"])  # one name more than the header has room for
    writer(book, "s", [-1, -2], [names[COLUMNS - 1], "c0"])  # names the sheet has: fine
    writer.save(1)
    rows = values(book)
    assert len(rows) == 3 and rows[0] == names[:COLUMNS] and rows[1] == list(range(COLUMNS))
    assert rows[2] == [-2] + [None] * (COLUMNS - 2) + [-1]


# -- one file, one workbook ---------------------------------------------------------------------

def spellings(tmp_path, folder):
    """Ways of naming file a.xlsx in `folder` (under tmp_path, the working directory)."""
    (tmp_path / "linked").symlink_to(tmp_path / folder)
    return [f"{folder}/a.xlsx", f"./{folder}/a.xlsx", str(tmp_path / folder / "a.xlsx"), "linked/a.xlsx",
            pathlib.Path(folder, "a.xlsx"), f"{folder}/../{folder}/./a.xlsx"]


def test_every_spelling_of_one_file_records_into_one_workbook(tmp_path, monkeypatch, writer):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "out").mkdir()
    names = spellings(tmp_path, "out")
    for n in range(3 * len(names)):
        writer(names[n % len(names)], "s", [n], ["n"])
    writer(names[1], "other", [-1], ["n"])
    writer.save(1)
    assert os.listdir(tmp_path / "out") == ["a.xlsx"]
    assert values(tmp_path / "out" / "a.xlsx") == [["n"]] + [[n] for n in range(3 * len(names))]
    assert values(tmp_path / "out" / "a.xlsx", "other") == [["n"], [-1]]


def test_a_folder_made_after_the_first_rows_keeps_one_workbook(tmp_path, monkeypatch, writer):
    monkeypatch.chdir(tmp_path)
    writer("new/b.xlsx", "s", [0], ["n"])
    writer("./new/b.xlsx", "s", [1], ["n"])
    writer(str(tmp_path / "new" / "b.xlsx"), "s", [2], ["n"])
    (tmp_path / "new").mkdir()
    writer("new/b.xlsx", "s", [3], ["n"])
    writer("./new/../new/b.xlsx", "s", [4], ["n"])
    writer.save(1)
    assert values(tmp_path / "new" / "b.xlsx") == [["n"], [0], [1], [2], [3], [4]]


def link_then_real(t):        # a folder missing at row 1, then made a link to real/
    (t / "real").mkdir()
    yield "d/x.xlsx"
    (t / "d").symlink_to(t / "real")
    yield "d/x.xlsx"


def retargeted_link(t):       # the link's folder renamed, the link pointed at it, a new folder at the old name
    (t / "real").mkdir()
    (t / "link").symlink_to(t / "real")
    yield "link/x.xlsx"
    (t / "real").rename(t / "moved")
    (t / "link").unlink()
    (t / "link").symlink_to(t / "moved")
    (t / "real").mkdir()
    yield "link/x.xlsx"


def renamed_working_folder(t):  # the working folder renamed, a new one made at its old name
    (t / "work").mkdir()
    os.chdir(t / "work")
    yield "x.xlsx"
    (t / "work").rename(t / "moved")
    (t / "work").mkdir()
    yield "x.xlsx"


def folder_made_again(t):     # the folder behind a link removed and made again at its name
    (t / "real").mkdir()
    (t / "link").symlink_to(t / "real")
    yield "link/x.xlsx"
    (t / "real").rmdir()
    (t / "real").mkdir()
    yield "link/x.xlsx"


@pytest.mark.parametrize("steps, saved", [
    (link_then_real, {"real": [0, 1]}),                 # one workbook, in recording order
    (retargeted_link, {"real": [0], "moved": [1]}),     # row 1 went to the folder then at real/, now a new one
    (renamed_working_folder, {"work": [0], "moved": [1]}),
    (folder_made_again, {"real": [0, 1]}),
])
def test_a_row_goes_to_the_file_its_path_named_when_recorded(tmp_path, monkeypatch, writer, steps, saved):
    """A folder renamed or replaced after a row was recorded is met at the save by
    the row's path with its folder resolved when it was recorded."""
    monkeypatch.chdir(tmp_path)
    for n, path in enumerate(steps(tmp_path)):
        writer(path, "s", [n], ["n"])
    writer.save(1)
    for folder, rows in saved.items():
        assert values(tmp_path / folder / "x.xlsx") == [["n"]] + [[n] for n in rows]


def test_rows_whose_folder_was_removed_are_not_lost(tmp_path, monkeypatch, writer):
    """The folder behind a link removed and the link pointed at a new one: row 2 goes to
    the new folder; row 1's folder is gone, so the save says so and keeps it recorded."""
    monkeypatch.chdir(tmp_path)
    (tmp_path / "old").mkdir()
    (tmp_path / "link").symlink_to(tmp_path / "old")
    writer("link/x.xlsx", "s", [0], ["n"])
    (tmp_path / "old").rmdir()
    (tmp_path / "new").mkdir()
    (tmp_path / "link").unlink()
    (tmp_path / "link").symlink_to(tmp_path / "new")
    writer("link/x.xlsx", "s", [1], ["n"])
    with pytest.raises(FileNotFoundError) as raised:
        writer.save(1)
    assert raised.value.filename == str(tmp_path / "old" / "x.xlsx")
    assert raised.value.__notes__ == [f"workbooks not written: {str(tmp_path / 'old' / 'x.xlsx')!r}"]
    assert values(tmp_path / "new" / "x.xlsx") == [["n"], [1]]
    (tmp_path / "old").mkdir()       # the folder back: the next save writes its row there
    writer.save(1)
    assert values(tmp_path / "old" / "x.xlsx") == [["n"], [0]]


def test_sheets_whose_names_differ_in_case_are_one_sheet_when_their_books_meet(tmp_path, monkeypatch, writer):
    """Rows for d/ while it is missing, then d/ made a link to real/: the two books are one
    file at the save, and "Data" and "DATA" one sheet, named as first recorded."""
    monkeypatch.chdir(tmp_path)
    (tmp_path / "real").mkdir()
    writer("d/x.xlsx", "Data", [0], ["n"])
    writer("d/x.xlsx", "other", [1], ["n"])
    (tmp_path / "d").symlink_to(tmp_path / "real")
    writer("d/x.xlsx", "DATA", [2, "b"], ["n", "text"])
    writer("d/x.xlsx", "Other", [3], ["n"])
    writer("d/x.xlsx", "DATA", [4], ["n"])
    for _ in range(2):   # and every later save as well
        writer.save(1)
        assert openpyxl.load_workbook(tmp_path / "real" / "x.xlsx").sheetnames == ["Data", "other"]
        assert values(tmp_path / "real" / "x.xlsx", "Data") == [["n", "text"], [0, None], [2, "b"], [4, None]]
        assert values(tmp_path / "real" / "x.xlsx", "other") == [["n"], [1], [3]]


def test_a_joined_sheet_that_does_not_fit_is_refused_and_the_other_workbooks_are_written(tmp_path, monkeypatch,
                                                                                         writer):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "real").mkdir()
    half = COLUMNS // 2 + 1
    writer("d/x.xlsx", "s", list(range(half)), [f"a{i}" for i in range(half)])
    (tmp_path / "d").symlink_to(tmp_path / "real")
    writer("d/x.xlsx", "s", list(range(half)), [f"b{i}" for i in range(half)])
    writer("real/y.xlsx", "s", [1], ["n"])
    shown = str(tmp_path / "d" / "x.xlsx")   # as its first row was recorded
    for _ in range(2):   # the rows stay recorded: the next save says the same
        with pytest.raises(ValueError) as refused:
            writer.save(1)
        text = str(refused.value)
        assert f"sheet 's' of workbook {shown!r}" in text and "16,386 columns" in text
        assert text.endswith("the workbook is not written and its rows stay recorded")
        assert refused.value.__notes__ == [f"workbooks not written: {shown!r}"]
        assert os.listdir(tmp_path / "real") == ["y.xlsx"]


def test_a_relative_path_names_the_file_it_named_when_recorded(tmp_path, monkeypatch, writer):
    for folder in ("one", "two"):
        (tmp_path / folder).mkdir()
        monkeypatch.chdir(tmp_path / folder)
        writer("c.xlsx", "s", [folder], ["folder"])
    writer.save(1)
    assert [values(tmp_path / folder / "c.xlsx") for folder in ("one", "two")] == [
        [["folder"], ["one"]], [["folder"], ["two"]]]


def test_a_linked_folder_names_the_folder_it_linked_to_when_recorded(tmp_path, monkeypatch, writer):
    monkeypatch.chdir(tmp_path)
    for folder in ("one", "two"):
        (tmp_path / folder).mkdir()
        if (tmp_path / "linked").is_symlink():
            (tmp_path / "linked").unlink()
        (tmp_path / "linked").symlink_to(tmp_path / folder)
        writer("linked/d.xlsx", "s", [folder], ["folder"])
        writer(f"{folder}/d.xlsx", "s", [folder], ["folder"])
    writer.save(1)
    assert [values(tmp_path / folder / "d.xlsx") for folder in ("one", "two")] == [
        [["folder"], ["one"], ["one"]], [["folder"], ["two"], ["two"]]]
    assert not (tmp_path / "linked" / "d.xlsx").is_symlink()


def test_report_under_three_spellings_makes_one_workbook(tmp_path, monkeypatch, orvo, pelvaro, writer):
    monkeypatch.setattr(pelvaro.VelaReport, "hub_report", writer)
    monkeypatch.chdir(tmp_path)
    folders = ["out", "./out", str(tmp_path / "out"), "linked"]
    cycles = range(2, 2 + 2 * len(folders))
    for n, cycle_nr in enumerate(cycles):
        if n == 1:
            (tmp_path / "linked").symlink_to(tmp_path / "out")
        curve = orvo.curve("M7-100", "1", cycle_nr, 1)
        curve.report(folders[n % len(folders)], "run", 1.0, 3.0, 2.0)
    pelvaro.VelaCurve.save_xlsx()
    assert os.listdir(tmp_path / "out") == ["run-M7-100-1-1.xlsx"]
    rows = values(tmp_path / "out" / "run-M7-100-1-1.xlsx", "1")
    assert rows[0][:4] == ["CycleID", "OrderNr", "BatchNr", "CycleNr"]
    assert [row[3] for row in rows[1:]] == list(cycles)


# -- a file name is text ------------------------------------------------------------------------

class PathOf:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path

    def __repr__(self):
        return f"PathOf({self.path!r})"


class Text(str):
    pass


@pytest.mark.parametrize("path", [None, b"bytes.xlsx", 5, 2.5, bytearray(b"x.xlsx"), PathOf(b"bytes.xlsx"),
                                  ["a.xlsx"]], ids=repr)
def test_a_file_name_that_is_not_text_is_refused(tmp_path, monkeypatch, writer, path):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(TypeError, match="a workbook path is a str or an os.PathLike giving a str"):
        writer(path, "s", [1], ["a"])
    writer.save(1)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("path", ["text.xlsx", pathlib.Path("path.xlsx"), PathOf("pathlike.xlsx"),
                                  Text("subclass.xlsx")], ids=repr)
def test_a_file_name_as_text_or_path_is_written_there(tmp_path, monkeypatch, writer, path):
    monkeypatch.chdir(tmp_path)
    writer(path, "s", [1], ["a"])
    writer.save(1)
    assert os.listdir(tmp_path) == [os.fspath(path)]
    assert values(tmp_path / os.fspath(path)) == [["a"], [1]]


def test_a_new_folder_with_a_removed_ones_inode_number_takes_the_rows_meant_for_it(tmp_path, monkeypatch, writer):
    """The folder behind a link removed, a new one that gets the removed one's inode number,
    and the link pointed at it: row 2 goes to the new folder, not to the removed one's path."""
    monkeypatch.chdir(tmp_path)
    (tmp_path / "old").mkdir()
    number = (tmp_path / "old").stat().st_ino
    (tmp_path / "link").symlink_to(tmp_path / "old")
    writer("link/x.xlsx", "s", [0], ["n"])
    (tmp_path / "old").rmdir()
    for attempt in range(20):
        new = tmp_path / f"new{attempt}"
        new.mkdir()
        if new.stat().st_ino == number:
            break
    else:
        pytest.skip("this file system gives no new folder a removed one's inode number")
    (tmp_path / "link").unlink()
    (tmp_path / "link").symlink_to(new)
    writer("link/x.xlsx", "s", [1], ["n"])
    with pytest.raises(FileNotFoundError) as raised:
        writer.save(1)
    assert raised.value.filename == str(tmp_path / "old" / "x.xlsx")
    assert values(new / "x.xlsx") == [["n"], [1]]


# Under a soft limit of 1,024 descriptors: rows for 1,100 folders, then 1,100 writers alive at
# once; between saves nothing is held, every workbook is written, and the process can still
# open files and import.
MANY_FOLDERS = r"""
import os, resource, sys
resource.setrlimit(resource.RLIMIT_NOFILE, (1024, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))
import exceltools
top = sys.argv[1]
held = lambda: len(os.listdir("/proc/self/fd"))
before = held()
writer = exceltools.excelwrite()
for i in range(1100):
    os.mkdir(f"{top}/f{i}")
    writer(f"{top}/f{i}/r.xlsx", "s", [i], ["n"])
assert held() == before, (held(), before)
writer.save(1)
assert held() == before, (held(), before)
writers = [exceltools.excelwrite() for _ in range(1100)]
for i, each in enumerate(writers):
    each(f"{top}/f{i}/w.xlsx", "s", [i], ["n"])
for each in writers:
    each.save(1)
assert held() == before, (held(), before)
open(f"{top}/f0/r.xlsx", "rb").close()
import json, decimal
print("ok")
"""


def test_rows_for_more_folders_than_descriptors_are_all_written(tmp_path, fresh):
    run = fresh.run(MANY_FOLDERS, tmp_path, timeout=600)
    assert run.returncode == 0 and run.stdout == "ok\n", run.stderr
    for i in (0, 512, 1023, 1099):
        assert values(tmp_path / f"f{i}" / "r.xlsx") == [["n"], [i]]
        assert values(tmp_path / f"f{i}" / "w.xlsx") == [["n"], [i]]
    assert all(sorted(os.listdir(tmp_path / f"f{i}")) == ["r.xlsx", "w.xlsx"] for i in range(1100))
