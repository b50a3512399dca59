"""The workbook writers under stress, each in a child process: one thread
recording while another saves, and a write that fails as on a full disk (no
file descriptor left open, nothing printed as ignored, an earlier file kept)."""
import json
import shutil
import subprocess

import openpyxl
import pytest

RACE = r"""
import json, sys, threading
import exceltools, openpyxl

book = sys.argv[1]
writer = exceltools.excelwrite()
COLUMNS = ["n", "half", "text"]

def row(n):
    return [n, n / 2, f"row {n}"]

for n in range(20000):
    writer(book, "s", row(n), COLUMNS)
recorded = [20000]
stop = threading.Event()

def keep_recording():
    n = 20000
    while not stop.is_set() and n < 40000:
        writer(book, "s", row(n), COLUMNS)
        n += 1
        recorded[0] = n

def saved():
    sheet = openpyxl.load_workbook(book, read_only=True)["s"]
    return [list(r) for r in sheet.iter_rows(values_only=True)]

thread = threading.Thread(target=keep_recording)
thread.start()
try:
    writer.save(1)
    before_second = recorded[0]
    writer.save(1)
finally:
    stop.set()
    thread.join()
after_two = saved()
writer.save(1)
print(json.dumps({"before_second": before_second, "recorded": recorded[0], "after_two": len(after_two) - 1,
                  "two_ok": after_two[1:] == [row(n) for n in range(len(after_two) - 1)],
                  "final_ok": saved() == [COLUMNS] + [row(n) for n in range(recorded[0])]}))
"""

# Fills the folder's disk (or, without a disk of its own, limits the size of
# any file) and then saves: both writers must fail with the disk's error and
# leave nothing behind.
FULL_DISK = r"""
import json, os, resource, signal, sys
import exceltools, pelvaro

folder, how = sys.argv[1], sys.argv[2]
book, settings = os.path.join(folder, "report.xlsx"), os.path.join(folder, "settings.xlsx")
writer = exceltools.excelwrite()
for n in range(3000):
    writer(book, "s", [n, f"text {n}" * 5, n / 3], ["n", "text", "third"])
pelvaro.eowrite(settings, "s", [(1, 2)], ["Ymax"])   # earlier files, complete
writer.save(1)
earlier = {name: open(os.path.join(folder, name), "rb").read() for name in os.listdir(folder)}
writer(book, "s", [3000, "more", 1.0], ["n", "text", "third"])
if how == "full":
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as filler:
        try:
            while True:
                filler.write(b"\0" * 4096)
        except OSError:
            pass
else:
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)   # the write fails with EFBIG instead
    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, resource.RLIM_INFINITY))

def open_in_folder():   # the files of the folder; the writer holds the folder itself for its rows
    found = []
    for fd in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink(f"/proc/self/fd/{fd}")
        except FileNotFoundError:
            continue
        if target.startswith(folder + os.sep):
            found.append(target)
    return found

result = {}
for name, save in [("report", lambda: writer.save(1)),
                   ("settings", lambda: pelvaro.eowrite(settings, "s", [(1, 2)] * 2000, ["Ymax"] * 2000))]:
    try:
        save()
        result[name] = "saved"
    except OSError as error:
        result[name] = [error.errno, open_in_folder()]   # while the error is still held
result["left"] = sorted(set(os.listdir(folder)) - {"filler"})
result["kept"] = all(open(os.path.join(folder, n), "rb").read() == data for n, data in earlier.items())
print(json.dumps(result))
"""


def test_recording_while_saving_in_another_thread(tmp_path, fresh):
    """20,000 rows recorded, then one thread goes on recording while the main
    thread saves twice: no crash, each save holds at least the rows recorded
    before it began, and a final save holds every row in recorded order."""
    done = fresh.run(RACE, tmp_path / "race.xlsx", timeout=300)
    assert done.returncode == 0, done.stderr  # a signal gives a negative code
    result = json.loads(done.stdout)
    assert result["two_ok"] and result["final_ok"]
    assert result["before_second"] <= result["after_two"] <= result["recorded"]
    assert result["recorded"] > 20000


def mount_namespace_with_small_disk():
    """The command prefix that runs a child in its own mount namespace with a
    1 MiB tmpfs mounted on the folder given, or None where that is not allowed."""
    unshare = shutil.which("unshare")
    if unshare is None:
        return None
    probe = subprocess.run([unshare, "-m", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs -o size=16k tmpfs /mnt"], capture_output=True)
    return None if probe.returncode else unshare


@pytest.mark.parametrize("how", ["full", "file-size-limit"])
def test_a_failed_write_leaves_nothing_open(tmp_path, fresh, how):
    folder = tmp_path / "out"
    folder.mkdir()
    prefix = ()
    if how == "full":
        unshare = mount_namespace_with_small_disk()
        if unshare is None:
            pytest.skip("no tmpfs can be mounted here")
        script = f'mount -t tmpfs -o size=1m tmpfs "{folder}" && exec "$@"'
        prefix = (unshare, "-m", "--propagation", "private", "sh", "-c", script, "sh")
    done = fresh.run(FULL_DISK, folder, how, prefix=prefix, timeout=300)
    assert done.returncode == 0, done.stderr
    assert "Exception ignored" not in done.stderr and "Traceback" not in done.stderr, done.stderr
    result = json.loads(done.stdout)
    failed = 28 if how == "full" else 27  # ENOSPC, EFBIG
    assert result["report"] == [failed, []] and result["settings"] == [failed, []]
    assert result["left"] == ["report.xlsx", "settings.xlsx"] and result["kept"]
    if how == "file-size-limit":  # the earlier files are still readable workbooks
        assert openpyxl.load_workbook(folder / "report.xlsx")["s"].max_row == 3001
