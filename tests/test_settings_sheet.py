"""The sheet of monitoring settings: writeheader, writerow and eowrite, read
back with openpyxl and recalculated with LibreOffice."""
import datetime
import os
import re
import zipfile

import numpy as np
import openpyxl
import pytest
import xlsxwriter

from conftest import recalculated_by_libreoffice

GROUPS = [("A2:B2", "监控设置"), ("C2:E2", "参考值"), ("F2:G2", "调整基准"), ("H2:J2", "调整系数"),
          ("K2:L2", "调整值"), ("M2:N2", "设置值"), ("O2:Q2", "实际设置区间百分比")]
HEADINGS = ["通道", "监控条件", "下限", "上限", "中心", "基准", "基准系数", "移动M", "下限A", "上限B",
            "下限C", "上限D", "下限L", "上限U", "下限%", "上限%", "区间宽度%"]


def formulas(n, grid=10):
    """Formula texts of settings row n (Excel numbering) by column letter."""
    return {"E": f"=($D{n}+$C{n})/2", "F": f"=($D{n}-$C{n})/{grid}", "G": f"=$F{n}/$E{n}",
            "K": f"=$C{n}+$F{n}*($H{n}+$I{n})", "L": f"=$F{n}*($H{n}+$J{n})+$D{n}",
            "M": f"=CEILING($K{n}, 1)", "N": f"=CEILING($L{n}, 1)", "O": f"=1-$M{n}/$E{n}",
            "P": f"=$N{n}/$E{n}-1", "Q": f"=($N{n}-$M{n})/$E{n}"}


NUMBER, PERCENT = set("EFKLMN"), set("GOPQ")


@pytest.fixture
def sheet_of(tmp_path):
    """sheet_of(path) -> the first worksheet of the workbook at path."""
    return lambda path: openpyxl.load_workbook(path).worksheets[0]


class OwnSheet:
    """A worksheet of the test's own with the format map eowrite would make."""

    def __init__(self, path, names=("center", "0", "1", "percentage")):
        self.path = path
        self.book = xlsxwriter.Workbook(str(path))
        self.ws = self.book.add_worksheet("own")
        properties = {"center": {"align": "center", "border": 1}, "0": {"border": 1},
                      "1": {"num_format": "0.00", "border": 1},
                      "percentage": {"num_format": "0.00%", "border": 1}}
        self.fmt = {n: self.book.add_format(properties[n]) for n in names}

    def cells(self):
        self.book.close()
        ws = openpyxl.load_workbook(self.path)["own"]
        return {c.coordinate: c.value for row in ws.iter_rows() for c in row if c.value is not None}


def sheet_xml(path):
    with zipfile.ZipFile(path) as z:
        return z.read("xl/worksheets/sheet1.xml").decode()


# -- writeheader ----------------------------------------------------------------------------

def test_writeheader_at_row_5(pelvaro, tmp_path, monkeypatch):
    monkeypatch.setattr(pelvaro, "today", datetime.date(2001, 2, 3))
    own = OwnSheet(tmp_path / "h.xlsx")
    assert pelvaro.writeheader(own.ws, own.fmt, 5) == 8
    assert pelvaro.writeheader(worksheet=own.ws, fmt=own.fmt, row=20) == 23
    cells = own.cells()
    assert cells["A6"] == "2001-02-03"
    assert [cells[f"{c}8"] for c in "ABCDEFGHIJKLMNOPQ"] == HEADINGS
    for cells_range, text in GROUPS:
        assert cells[cells_range.split(":")[0].replace("2", "7")] == text
    assert min(int(re.sub(r"\D", "", k)) for k in cells) == 6 and "A21" in cells


def test_writeheader_without_center_format_fails_after_the_date(pelvaro, tmp_path):
    own = OwnSheet(tmp_path / "h.xlsx", names=("0", "1", "percentage"))
    with pytest.raises(KeyError, match="center"):
        pelvaro.writeheader(own.ws, own.fmt, 0)
    assert set(own.cells()) == {"A1"}


# -- writerow -------------------------------------------------------------------------------

def test_writerow_writes_formulas_on_entry_and_blanks_on_leaving(pelvaro, tmp_path):
    own = OwnSheet(tmp_path / "r.xlsx")
    block = pelvaro.writerow(own.ws, own.fmt, 3, grid=4)
    assert own.ws.dim_rowmax is None, "calling writerow wrote something"
    with block as target:
        assert target is None
        assert {c for r, row in own.ws.table.items() for c in row} == {4, 5, 6, 10, 11, 12, 13, 14, 15, 16}
        own.ws.write(3, 0, 2)
    assert sorted(own.ws.table[3]) == [0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]
    unused = pelvaro.writerow(own.ws, own.fmt, 9)  # made but never entered
    cells = own.cells()
    assert {k[0]: v for k, v in cells.items() if k[0] in NUMBER | PERCENT} == formulas(4, grid=4)
    assert not any(k.endswith("10") for k in cells) and unused is not None
    # formatted blank cells: a style, no value, no type (an empty text would count as text, not 0)
    assert len(re.findall(r'<c r="[HIJ]4" s="\d+"/>', sheet_xml(own.path))) == 3
    ws = openpyxl.load_workbook(own.path)["own"]
    assert [(ws[f"{c}4"].border.left.style, ws[f"{c}4"].number_format) for c in "HIJ"] == [("thin", "General")] * 3


def test_writerow_error_in_the_block_skips_the_blank_cells(pelvaro, tmp_path):
    own = OwnSheet(tmp_path / "r.xlsx")
    error = RuntimeError("stop")
    with pytest.raises(RuntimeError) as caught:
        with pelvaro.writerow(own.ws, own.fmt, 0):
            own.ws.write(0, 0, 1)
            raise error
    assert caught.value is error
    assert sorted(own.ws.table[0]) == [0, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16]
    with pytest.raises(KeyError):
        with pelvaro.writerow(own.ws, own.fmt, 1):
            {}["missing"]
    assert 7 not in own.ws.table[1]


@pytest.mark.parametrize("missing, written", [("0", []), ("1", []), ("percentage", [4, 5])])
def test_writerow_with_a_format_missing(pelvaro, tmp_path, missing, written):
    names = [n for n in ("center", "0", "1", "percentage") if n != missing]
    own = OwnSheet(tmp_path / "r.xlsx", names=names)
    ran = []
    with pytest.raises(KeyError, match=missing):
        with pelvaro.writerow(own.ws, own.fmt, 0):
            ran.append(1)
    assert ran == [] and sorted(own.ws.table.get(0, {})) == written


def test_writerow_is_a_context_manager(pelvaro):
    import contextlib
    block = pelvaro.writerow(None, {}, 0)
    assert isinstance(block, contextlib.AbstractContextManager)
    with pytest.raises(TypeError):
        pelvaro.writerow(None, {})


# -- eowrite --------------------------------------------------------------------------------

EOS = [(480.0, 620.0), (np.float32(1.5), np.float32(4.25)), (900, 1100)]
NAMES = ["最大值", "垂直阈值", "积分值"]


@pytest.mark.parametrize("firstrow", [0, 10])
def test_eowrite_sheet(pelvaro, tmp_path, sheet_of, firstrow):
    assert pelvaro.eowrite(str(tmp_path / "settings"), "Sheet A", EOS, NAMES, firstrow=firstrow) is None
    ws = sheet_of(tmp_path / "settings.xlsx")
    top = firstrow + 1
    assert ws.title == "Sheet A"
    assert ws.cell(top, 1).value == pelvaro.today.isoformat()
    assert {str(r) for r in ws.merged_cells.ranges} == \
        {f"A{top}:B{top}"} | {r.replace("2", str(top + 1)) for r, _ in GROUPS}
    assert [ws.cell(top + 1, c).value for c in (1, 3, 6, 8, 11, 13, 15)] == [t for _, t in GROUPS]
    assert [c.value for c in ws[top + 2]] == HEADINGS
    assert all(c.alignment.horizontal == "center" and c.border.left.style == "thin" for c in ws[top + 2])
    assert ws.cell(top, 1).border.left.style is None
    for i, ((lower, upper), name) in enumerate(zip(EOS, NAMES)):
        n = top + 3 + i
        assert [ws[f"{c}{n}"].value for c in "ABCD"] == [1, name, float(lower), float(upper)]
        assert ws[f"A{n}"].alignment.horizontal == "center" and ws[f"B{n}"].alignment.horizontal is None
        assert {c: ws[f"{c}{n}"].value for c in formulas(n)} == formulas(n)
        for c in "ABCDEFGHIJKLMNOPQ":
            assert ws[f"{c}{n}"].border.left.style == "thin", c
            assert ws[f"{c}{n}"].number_format == ("0.00" if c in NUMBER else "0.00%" if c in PERCENT
                                                   else "General"), c
        assert [ws[f"{c}{n}"].value for c in "HIJ"] == [None] * 3
        assert len(re.findall(rf'<c r="[HIJ]{n}" s="\d+"/>', sheet_xml(tmp_path / "settings.xlsx"))) == 3
    assert ws.max_row == top + 5
    assert ws.column_dimensions["A"].width == pytest.approx(4.7109375)
    c = ws.column_dimensions["C"]
    assert (c.min, c.max, c.width) == (3, 4, pytest.approx(6.7109375))


@pytest.mark.parametrize("book, made", [("s", "s.xlsx"), ("s.xlsx", "s.xlsx"), ("s.XLSX", "s.XLSX.xlsx")])
def test_eowrite_file_name_ending(pelvaro, tmp_path, book, made):
    pelvaro.eowrite(str(tmp_path / book), 12, EOS, NAMES)
    assert os.listdir(tmp_path) == [made]
    assert openpyxl.load_workbook(tmp_path / made).sheetnames == ["12"]


@pytest.mark.parametrize("eos, names, rows", [
    ([], NAMES, 0), (EOS, [], 0), (EOS[:2], NAMES, 2), (EOS, NAMES[:2], 2)])
def test_eowrite_pairs_names_up_to_the_shorter(pelvaro, tmp_path, sheet_of, eos, names, rows):
    pelvaro.eowrite(str(tmp_path / "s"), "x", eos, names, channel_nr=3)
    ws = sheet_of(tmp_path / "s.xlsx")
    assert ws.max_row == 3 + rows
    assert [ws[f"A{n}"].value for n in range(4, 4 + rows)] == [3] * rows


def test_eowrite_takes_no_surplus_entry(pelvaro, tmp_path, sheet_of):
    def pairs():
        yield from EOS[:2]
        raise RuntimeError("a surplus pair was taken")
    pelvaro.eowrite(str(tmp_path / "s"), "x", pairs(), iter(NAMES[:2]))
    assert [c.value for c in sheet_of(tmp_path / "s.xlsx")["B"][3:]] == NAMES[:2]


def test_eowrite_writes_text_as_text(pelvaro, tmp_path, sheet_of):
    names = ["=HYPERLINK(\"http://example.com\")", "http://example.com/x", ""]
    eos = [("=1+1", "{=A1}"), (np.int64(7), np.float32(0.5)), (None, True)]
    pelvaro.eowrite(str(tmp_path / "s"), "x", eos, names, channel_nr="mailto:a@b")
    ws = sheet_of(tmp_path / "s.xlsx")
    assert [(ws[f"{c}4"].value, ws[f"{c}4"].data_type) for c in "ABCD"] == [
        ("mailto:a@b", "s"), (names[0], "s"), ("=1+1", "s"), ("{=A1}", "s")]
    assert [ws[f"{c}5"].value for c in "BCD"] == ["http://example.com/x", 7, 0.5]
    assert ws["C5"].data_type == "n" and ws["D5"].data_type == "n"
    assert ws["C6"].value is None and ws["D6"].value is True
    assert not ws._hyperlinks and "hyperlink" not in sheet_xml(tmp_path / "s.xlsx")


@pytest.mark.parametrize("name", ["x" * 32, "a[1", "b]", "c:d", "e*", "f?", "g/h", "i\\j"])
def test_eowrite_refuses_sheet_names_before_any_file(pelvaro, tmp_path, name):
    with pytest.raises(ValueError, match=re.escape(repr(name))):
        pelvaro.eowrite(str(tmp_path / "s"), name, EOS, NAMES)
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("firstrow", [-1, 1048576 - 6 + 1, 2**70])
def test_eowrite_refuses_rows_past_the_sheet_before_any_file(pelvaro, tmp_path, firstrow):
    # three header rows and three settings rows: rows the sheet cannot hold would be left out silently
    with pytest.raises(ValueError, match=r"does not fit.*0 to 1048575"):
        pelvaro.eowrite(str(tmp_path / "s"), "x", EOS, NAMES, firstrow=firstrow)
    assert os.listdir(tmp_path) == []


def test_eowrite_fills_the_sheet_to_its_last_row(pelvaro, tmp_path):
    pelvaro.eowrite(str(tmp_path / "s"), "x", EOS, NAMES, firstrow=np.int64(1048576 - 6))
    ws = openpyxl.load_workbook(tmp_path / "s.xlsx", read_only=True)["x"]
    last = next(ws.iter_rows(min_row=1048576, max_row=1048576, values_only=True))
    assert last[:4] == (1, NAMES[2], *EOS[2])


def test_eowrite_accepts_a_31_character_sheet_name(pelvaro, tmp_path):
    pelvaro.eowrite(str(tmp_path / "s"), "y" * 31, EOS, NAMES)
    assert openpyxl.load_workbook(tmp_path / "s.xlsx").sheetnames == ["y" * 31]


@pytest.mark.parametrize("eos, error", [([(1, 2), 5], TypeError), ([(1, 2), (3,)], IndexError)])
def test_eowrite_failure_leaves_an_existing_file_alone(pelvaro, tmp_path, eos, error):
    target = tmp_path / "s.xlsx"
    target.write_bytes(b"the good file")
    with pytest.raises(error):
        pelvaro.eowrite(str(target), "x", eos, NAMES)
    assert target.read_bytes() == b"the good file"
    assert os.listdir(tmp_path) == ["s.xlsx"]


def test_eowrite_replaces_an_existing_file_and_follows_no_link(pelvaro, tmp_path):
    elsewhere = tmp_path / "elsewhere.txt"
    elsewhere.write_text("keep")
    (tmp_path / "s.xlsx").symlink_to(elsewhere)
    pelvaro.eowrite(str(tmp_path / "s"), "x", EOS, NAMES)
    assert elsewhere.read_text() == "keep"
    assert not (tmp_path / "s.xlsx").is_symlink()
    assert openpyxl.load_workbook(tmp_path / "s.xlsx").sheetnames == ["x"]


@pytest.mark.parametrize("args, error", [((5, "x", EOS, NAMES), AttributeError), (("s", "x", EOS), TypeError)])
def test_eowrite_bad_calls_write_nothing(pelvaro, tmp_path, monkeypatch, args, error):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(error):
        pelvaro.eowrite(*args)
    assert os.listdir(tmp_path) == []


def test_eowrite_into_a_missing_folder_fails(pelvaro, tmp_path):
    with pytest.raises(OSError):
        pelvaro.eowrite(str(tmp_path / "no" / "s"), "x", EOS, NAMES)
    assert os.listdir(tmp_path) == []


# -- recalculated by LibreOffice ----------------------------------------------------------------

RECALCULATED_EOS = [(480.0, 620.0), (1.5, 4.25), (900, 1100)]


@recalculated_by_libreoffice()
def fresh_settings(path):
    import pelvaro
    pelvaro.eowrite(str(path), "x", RECALCULATED_EOS, NAMES)


@recalculated_by_libreoffice()
def tuned_settings(path):
    import pelvaro
    pelvaro.eowrite(str(path), "x", RECALCULATED_EOS, NAMES, firstrow=10)
    book = openpyxl.load_workbook(path)  # the user types coefficients into H, I, J of the first row
    for c, v in zip("HIJ", (1, -2, 3)):
        book["x"][f"{c}14"] = v
    book.save(path)


def test_libreoffice_recalculates_the_settings(libreoffice):
    def expected(lower, upper, shift=0, a=0, b=0):
        centre, basis = (upper + lower) / 2, (upper - lower) / 10
        low, high = lower + basis * (shift + a), basis * (shift + b) + upper
        set_low, set_high = np.ceil(low), np.ceil(high)
        return [centre, basis, basis / centre, low, high, set_low, set_high,
                1 - set_low / centre, set_high / centre - 1, (set_high - set_low) / centre]

    eos = RECALCULATED_EOS
    rows = {fresh_settings: [(4 + i, expected(*pair)) for i, pair in enumerate(eos)],
            tuned_settings: [(14, expected(*eos[0], 1, -2, 3))] + [(15 + i, expected(*p)) for i, p in enumerate(eos[1:])]}
    for write, expected_rows in rows.items():
        _, recalculated = libreoffice[write]
        ws = openpyxl.load_workbook(recalculated["en-US"], data_only=True).worksheets[0]
        for n, values in expected_rows:
            got = [ws[f"{c}{n}"].value for c in "EFGKLMNOPQ"]
            assert got == pytest.approx(values), (write.__name__, n)
