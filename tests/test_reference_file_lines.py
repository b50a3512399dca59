"""The reference-curve file keeps one line per key, whatever line breaks the
stored texts hold; the information record keeps them."""
import pytest

# stored text -> as it stands on its line of the reference file
TEXTS = {
    "two lines": ("Cap 12 mm\nsecond line", "Cap 12 mm second line"),
    "planted keys": ("x\n[evil]\ny = 1", "x [evil] y = 1"),
    "windows breaks": ("a\r\nb\r\n\r\nc", "a b  c"),
    "other breaks": ("a\rb\u2028c\x85d\x0be\x0cf\x1cg", "a b c d e f g"),
    "first line empty": ("\nstarts below", " starts below"),
}


@pytest.mark.parametrize("stored, written", TEXTS.values(), ids=TEXTS.keys())
def test_each_value_on_one_line(make_db, edit_db, accessor, tmp_path, stored, written):
    path = make_db()
    with edit_db(path) as con:
        con.execute("UPDATE Article SET Description = ?", (stored,))
        con.execute("UPDATE Mold SET Description = ?", (stored,))
        con.execute("UPDATE Vela SET DeviceName = ?", (stored,))
    import pelvaro
    curve = accessor(path).curve("M7-100", "1", 2, 1)
    curve.save_reference(str(tmp_path), "ref")
    lines = (tmp_path / f"ref-{curve.getjobname()}.csv").read_text().split("\n")
    template = pelvaro.reference_s.split("\n")
    points = len(curve.getdata())
    assert len(lines) == len(template) + points + 1 and lines[-1] == ""
    # every header line is the template's line, its key unchanged
    assert [line.split(",")[0] for line in lines[:len(template)]] == [line.split(",")[0] for line in template]
    for key in ("ArticleDescription", "MoldDescription", "VelaName"):
        assert f"{key},{written}" in lines
    # the information record itself still gives the value over its lines
    assert curve.info["articledescription"].count("\n") == stored.count("\n")
