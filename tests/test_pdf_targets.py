"""Where a PDF curve file goes: a file that can never be written fails when its
writer is opened, at the first page, not at `save_pdf` with every page lost;
and one file has one writer, whatever spelling of its path a script uses.
Read back with pdfinfo."""
import errno
import os

import pytest

from pagetools import listed_curve, pdf_pages

pytestmark = pytest.mark.filterwarnings("ignore:Glyph 9")


@pytest.mark.parametrize("case", ["folder at the name", "name too long"])
def test_a_file_that_can_never_be_written_fails_at_the_first_page(orvo, pages, tmp_path, case):
    curve = listed_curve(orvo)
    if case == "folder at the name":
        job, error, code = None, IsADirectoryError, errno.EISDIR
        (tmp_path / f"{curve.getjobname()}.pdf").mkdir()
    else:
        job, error, code = "j" * 250, OSError, errno.ENAMETOOLONG
    target = tmp_path / (f"{job}-{curve.getjobname()}.pdf" if job else f"{curve.getjobname()}.pdf")
    before = sorted(os.listdir(tmp_path))
    with pytest.raises(error) as raised:
        curve.pdf_draw(str(tmp_path), job)
    assert raised.value.errno == code and raised.value.filename == str(target)
    assert pages.VelaDraw.hub_pdfs == {} and sorted(os.listdir(tmp_path)) == before   # no temporary file
    pages.VelaDraw.save_pdf()
    assert sorted(os.listdir(tmp_path)) == before


def test_one_file_under_two_spellings_is_refused(orvo, pages, tmp_path, monkeypatch):
    real = tmp_path / "real"
    real.mkdir()
    linked = tmp_path / "linked"
    linked.symlink_to(real)
    curve = listed_curve(orvo)
    name = f"{curve.getjobname()}.pdf"
    curve.pdf_draw(str(real))
    with pytest.raises(FileExistsError) as raised:
        curve.pdf_draw(str(linked))
    assert (raised.value.filename, raised.value.filename2) == (str(linked / name), str(real / name))
    assert list(pages.VelaDraw.hub_pdfs) == [str(real / name)]
    # the same folder spelled relatively, with "./" or a trailing separator: the same writer
    monkeypatch.chdir(tmp_path)
    for spelling in ("real", "./real", "real/", str(real)):
        curve.pdf_draw(spelling)
    assert len(os.listdir(real)) == 1                   # one temporary file
    pages.VelaDraw.save_pdf()
    assert os.listdir(real) == [name] and pdf_pages(real / name) == 5
    # once the file is closed, the other spelling opens it anew
    curve.pdf_draw(str(linked))
    pages.VelaDraw.save_pdf()
    assert pdf_pages(real / name) == 1
