"""A PDF curve file leaves nothing of itself in the process once it is closed
or dropped: the writer, the library's file object and the file handed to it
are freed and its finalizer is no longer registered, however the file ended.
A process that writes thousands of files keeps none of them."""
import gc
import os
import weakref

import pytest

from pagetools import listed_curve

pytestmark = pytest.mark.filterwarnings("ignore:Glyph 9")


def refuse_publishing(monkeypatch):
    """Forcing the new file to the disk, the step before it takes its name, fails."""
    def refuse(*args):
        raise OSError(5, "publishing refused")
    monkeypatch.setattr(os, "fsync", refuse)


@pytest.mark.parametrize("ending", ["published", "no page", "failed page", "failing close", "dropped"])
def test_a_writer_and_what_it_held_are_freed_when_it_ends(orvo, pages, tmp_path, monkeypatch, ending):
    curve = listed_curve(orvo)
    writer = curve.getpdfhandle(str(tmp_path))
    held = {"writer": weakref.ref(writer), "library file": weakref.ref(writer._file),
            "file handed in": weakref.ref(writer._fh)}
    finalizer = writer._discard
    del writer
    if ending == "failed page":
        curve.draw_eovt = lambda: 1 / 0
        with pytest.raises(ZeroDivisionError):
            curve.pdf_draw(str(tmp_path))
        del curve.draw_eovt
    elif ending != "no page":
        curve.pdf_draw(str(tmp_path))
    if ending == "failing close":
        refuse_publishing(monkeypatch)
        with pytest.raises(OSError, match="publishing refused"):
            pages.VelaDraw.save_pdf()
    elif ending == "dropped":  # taken out of the registry unclosed
        pages.VelaDraw.hub_pdfs.clear()
    else:
        pages.VelaDraw.save_pdf()
    gc.collect()
    assert [name for name, ref in held.items() if ref() is not None] == []
    assert not finalizer.alive and pages.VelaDraw.hub_pdfs == {}
