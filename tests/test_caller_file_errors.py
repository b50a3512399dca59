"""A workbook that cannot be written because its folder is missing fails with
the error naming the file the caller asked for, never the hidden temporary file
it is written to first."""
import errno
import os

import pytest

import pelvaro

EOS, NAMES = [(480.0, 620.0)], ["最大值"]


def record_row(target):
    writer = pelvaro.excelwrite()
    writer(str(target), "1", [1, 2.5], ["CycleID", "Ypeak"])
    return writer


WRITES = {
    "settings sheet": (lambda target: pelvaro.eowrite(str(target)[:-5], "x", EOS, NAMES)),
    "settings sheet with its ending": (lambda target: pelvaro.eowrite(str(target), "x", EOS, NAMES)),
    "workbook writer": (lambda target: record_row(target).save()),
}


@pytest.mark.parametrize("case", list(WRITES))
def test_a_missing_folder_names_the_callers_file(tmp_path, case):
    target = tmp_path / "no such folder" / "settings.xlsx"
    with pytest.raises(FileNotFoundError) as raised:
        WRITES[case](target)
    error = raised.value
    assert (error.errno, error.strerror, error.filename, error.filename2) == \
        (errno.ENOENT, os.strerror(errno.ENOENT), str(target), None)
    assert str(error) == f"[Errno 2] No such file or directory: '{target}'"
    assert ".tmp" not in str(error) and error.__context__ is None and error.__cause__ is None
    assert os.listdir(tmp_path) == []


def test_a_file_where_the_folder_should_be(tmp_path):
    (tmp_path / "plain file").write_text("")
    target = tmp_path / "plain file" / "s.xlsx"
    with pytest.raises(NotADirectoryError) as raised:
        pelvaro.eowrite(str(target), "x", EOS, NAMES)
    assert raised.value.filename == str(target) and ".tmp" not in str(raised.value)


def test_a_relative_name_stays_as_the_caller_wrote_it(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError) as raised:
        pelvaro.eowrite(os.path.join("out", "s"), "x", EOS, NAMES)
    assert raised.value.filename == os.path.join("out", "s.xlsx")


def test_the_report_workbook_names_the_callers_file(tmp_path, monkeypatch):
    target = tmp_path / "gone" / "job.xlsx"
    monkeypatch.setattr(pelvaro.VelaReport, "hub_report", record_row(target))
    with pytest.raises(FileNotFoundError) as raised:
        pelvaro.VelaReport.save_xlsx()
    assert raised.value.filename == str(target) and ".tmp" not in str(raised.value)
