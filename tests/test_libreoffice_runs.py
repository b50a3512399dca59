"""The session's LibreOffice recalculation against a crashed start: the tests that read
LibreOffice's results run in a child session whose `soffice` is a stand-in first on PATH. One
crash at the first start is taken again and every test passes; a crash at every start fails
the tests that read the results, showing the exit status and what LibreOffice wrote."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

MODULES = ["test_settings_sheet.py", "test_settings_sheet_limits.py", "test_settings_sheet_values.py"]

CRASHES_FIRST = """#!/bin/sh
if mkdir "{folder}/started" 2>/dev/null; then echo "the very first start" >&2; exit 134; fi
exec "{soffice}" "$@"
"""

CRASHES_ALWAYS = """#!/bin/sh
echo "a line of output"
echo "marker-3b9e: the start crashed" >&2
exit 134
"""


def child_session(build, tmp_path, stand_in):
    soffice = shutil.which("soffice")
    if soffice is None:
        pytest.skip("LibreOffice (libreoffice-calc-nogui) is not installed")
    bin_folder = tmp_path / "bin"
    bin_folder.mkdir()
    (bin_folder / "soffice").write_text(stand_in.format(folder=tmp_path, soffice=soffice))
    (bin_folder / "soffice").chmod(0o755)
    tests = Path(__file__).resolve().parent
    env = {**os.environ, "PATH": f"{bin_folder}{os.pathsep}{os.environ['PATH']}", "PELVARO_BUILD": str(build)}
    return subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", *MODULES],
                          cwd=tests, env=env, capture_output=True, text=True, timeout=900)


def test_one_crashed_start_is_taken_again(build, tmp_path):
    run = child_session(build, tmp_path, CRASHES_FIRST)
    assert run.returncode == 0, run.stdout[-3000:]
    assert (tmp_path / "started").is_dir()          # the stand-in did crash once


def test_a_start_that_crashes_again_fails_showing_why(build, tmp_path):
    run = child_session(build, tmp_path, CRASHES_ALWAYS)
    assert run.returncode == 1 and " error" in run.stdout.splitlines()[-1], run.stdout[-3000:]
    assert "exit status 134, then 134" in run.stdout
    assert "marker-3b9e: the start crashed" in run.stdout and "a line of output" in run.stdout
