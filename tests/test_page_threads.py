"""Pages from several threads take turns: eight threads, each writing the pages
of its own batch and channel into its own PDF curve file at once, get files
that hold exactly their own pages. Read back with pdfinfo and pdftotext."""
import threading
import time

import pytest

from pagetools import pdf_pages, pdf_text

pytestmark = pytest.mark.filterwarnings("ignore:Glyph 9")

CYCLES = (1, 2, 3, 4)


def test_eight_threads_write_their_own_files(orvo, pages, tmp_path):
    jobs = [(o, b, c) for o in orvo.getordernrs().iloc[:2] for b in ("1", "2") for c in (1, 2)]
    assert len(jobs) == 8
    start, errors = threading.Barrier(len(jobs)), []

    def work(order, batch, channel):
        curves = [orvo(order, batch, n, channel) for n in CYCLES]
        start.wait()
        try:
            for curve in curves:
                curve.pdf_draw(str(tmp_path))
            curves[0].pdf_keypoints(str(tmp_path), None, pages=1)
        except Exception as error:  # noqa: BLE001 (reported below)
            errors.append(repr(error))
    # Daemon threads joined against one deadline: threads that deadlock fail
    # the test instead of hanging the run.
    threads = [threading.Thread(target=work, args=job, daemon=True) for job in jobs]
    for t in threads:
        t.start()
    deadline = time.monotonic() + 120
    for t in threads:
        t.join(timeout=max(0.0, deadline - time.monotonic()))
    assert not [t for t in threads if t.is_alive()], "threads still waiting after 120 s: a deadlock"
    assert errors == []
    pages.VelaDraw.save_pdf()
    for order, batch, channel in jobs:
        file = tmp_path / f"{order}-{batch}-{channel}.pdf"
        assert pdf_pages(file) == len(CYCLES) + 1
        for page, cycle_nr in enumerate(CYCLES, 1):
            text = pdf_text(file, page)
            assert text.count("Cycle: ") == 1 and f"Cycle: {cycle_nr}," in text
            assert f"Production Order: {order}, Batch: {batch}" in text and f"Ch{channel} " in text
        assert "Cycle: " not in pdf_text(file, len(CYCLES) + 1)
