"""Integers beyond what C takes in the point listing, and record values that
hold line breaks."""
import numpy as np
import pytest

from knowncurve import CURVE, POINTS, listing, table

THREE = [(0.5, -1.25), (1.0, 100.7), (1.5, 0.1)]


@pytest.mark.parametrize("precision", [2 ** 31, 2 ** 32 + 2, 2 ** 63, 2 ** 64 + 3, -2 ** 31 - 1, -2 ** 63 - 1])
def test_precision_beyond_a_c_int_overflows(orvo, capsys, precision):
    with pytest.raises(OverflowError):
        "%.*f" % (precision, 1.0)                    # what Python's own formatting does
    with pytest.raises(OverflowError):
        orvo.order("M7-100").printpoints(table(*THREE), precision=precision)
    assert capsys.readouterr().out == "3\n"          # the count line came before the failing point
    orvo.order("M7-100").printpoints(table(), precision=precision)
    assert capsys.readouterr().out == "0\n"          # no point, nothing formatted, no error


@pytest.mark.parametrize("n, precision", [
    (2 ** 63, 3), (2 ** 64 + 1, 3), (-2 ** 70, 3), (-2, 3), (np.int64(2), 2), (True, 1),
    (3, -1), (3, -2 ** 31), (3, 12),
], ids=repr)
def test_listing_with_large_and_negative_integers_as_python_writes_it(orvo, capsys, n, precision):
    pairs = THREE * 3
    orvo.order("M7-100").printpoints(table(*pairs), n=n, precision=precision)
    assert capsys.readouterr().out == listing(pairs, int(n), int(precision))


@pytest.mark.parametrize("description", [
    "Cap\nline two",
    "Cap\n[DEFAULT]\nYMax = 1\n[other]\nkey = value",
    "Cap\n\n   indented\r\nlast",
    "\nstarts with a break",
    "ends with a break\n",
], ids=repr)
def test_record_value_with_line_breaks_reads_back_whole(known_db, edit_db, accessor, description):
    with edit_db(known_db) as con:
        con.execute("UPDATE Article SET Description = ? WHERE ArticleNr = 'A-4711'", (description,))
        con.execute("UPDATE Vela SET DeviceName = ? WHERE DeviceName = 'Vela-M7'", (description,))
    c = accessor(known_db).curve(*CURVE)
    parser = c.get_information()
    # the INI reader trims every line of a value and the end of the whole value
    expected = "\n".join(part.strip() for part in description.split("\n")).rstrip()
    assert parser.sections() == []
    assert c.info["articledescription"] == c.info["velaname"] == expected
    assert list(c.info)[-5:] == ["rangeymax", "numberofpoints", "ymax", "timeatymax", "channelnr"]
    assert (c.info["numberofpoints"], c.info["ymax"], c.info["channelnr"]) == (str(len(POINTS)), "100.70", "2")
    text, name = c.get_reference()
    one_line = expected.replace("\n", " ")  # the reference file keeps one line per key
    assert f"ArticleDescription,{one_line}\n" in text and f"VelaName,{one_line}\n" in text
    assert text.endswith("YMax,100.70\nTimeatYMax,1.00\nNumberOfPoints,4\ns,bar\n0.500000,-1.250000\n"
                         "1.000000,100.699997\n1.500000,0.100000\n2.000000,3.000000\n")
    assert name == "M7-100-1-2"
