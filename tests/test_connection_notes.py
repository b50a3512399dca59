"""An error while connecting keeps its type and arguments and gains a note
saying where the settings came from: the host configuration file (or that
there is none), the host and whether it came from the file or is the default,
and the user. The password never appears."""
import configparser
import sqlite3
import traceback

import pymssql
import pytest

import pelvaro
from test_config_secrets import file_note

SECRET = "Hunter2"


@pytest.fixture
def config(tmp_path, monkeypatch):
    """The host configuration file in a fresh home folder (not yet written)."""
    (tmp_path / "home" / "quarnel").mkdir(parents=True)
    monkeypatch.setenv("HOME", str(tmp_path / "home"))
    return tmp_path / "home" / "quarnel" / "quarnel.ini"


@pytest.fixture
def server(monkeypatch):
    """pymssql.connect replaced by one that fails at once as an unreachable
    server does; returns the arguments of every call and the error raised."""
    calls = []
    error = pymssql.OperationalError(20009, b"DB-Lib error message 20009, severity 9:\nUnable to connect: "
                                            b"Adaptive Server is unavailable or does not exist\n")

    def connect(*args):
        calls.append(args)
        raise error
    monkeypatch.setattr(pymssql, "connect", connect)
    return calls, error


def texts(error):
    """Everything a script or a log shows of the error."""
    return "".join(traceback.format_exception(error)) + repr(error) + repr(error.args)


# (file content or None for no file; host given to Orvo2005 or None; note with {path})
CASES = {
    "no configuration file": (
        None, None,
        "connecting to host '127.0.0.1' (the default: no configuration file at {path}) "
        "as user 'sa' (the default: no configuration file at {path})"),
    "file without host": (
        f"[DEFAULT]\nuser = operator\npassword = {SECRET}\n", None,
        "connecting to host '127.0.0.1' (the default: {path} names no host) as user 'operator' (from {path})"),
    "host from the file": (
        f"[DEFAULT]\nhost = db.invalid\npassword = {SECRET}\n", None,
        "connecting to host 'db.invalid' (from {path}) as user 'sa' (the default: {path} names no user)"),
    "host and user from the file": (
        f"[DEFAULT]\nhost = 10.9.8.7\nuser = qa\npassword = {SECRET}\n", None,
        "connecting to host '10.9.8.7' (from {path}) as user 'qa' (from {path})"),
    "host given, no file": (
        None, "db2.invalid",
        "connecting to host 'db2.invalid' (given to Orvo2005) as user 'sa' (the default: no configuration file at {path})"),
    "host given, user from the file": (
        f"[DEFAULT]\nhost = elsewhere\nuser = qa\npassword = {SECRET}\n", "db2.invalid",
        "connecting to host 'db2.invalid' (given to Orvo2005) as user 'qa' (from {path})"),
}


@pytest.mark.parametrize("case", list(CASES))
def test_an_unreachable_server_is_noted(config, server, case):
    content, host, note = CASES[case]
    if content is not None:
        config.write_text(content)
    calls, error = server
    with pytest.raises(pymssql.OperationalError) as raised:
        pelvaro.Orvo2005(host)
    assert raised.value is error and raised.value.args == error.args
    assert raised.value.__notes__ == [note.format(path=config)]
    assert len(calls) == 1
    assert SECRET not in texts(raised.value)
    if content and SECRET in content:
        assert calls[0][2] == SECRET   # the password did go to the server, just not into the error


@pytest.mark.parametrize("given", [False, True])
def test_a_missing_sqlite_file_is_named(config, tmp_path, given):
    missing = tmp_path / "gone" / "demo.db"
    host = f"sqlite:{missing}"
    if not given:
        config.write_text(f"[DEFAULT]\nhost = {host}\npassword = {SECRET}\n")
    with pytest.raises(sqlite3.OperationalError) as raised:
        pelvaro.Orvo2005(host if given else None)
    assert raised.value.args == ("unable to open database file",)
    source = "given to Orvo2005" if given else f"from {config}"
    assert raised.value.__notes__ == [f"SQLite database file {missing}: no such file",
                                      f"connecting to host '{host}' ({source})"]
    assert SECRET not in texts(raised.value)


def test_connect_alone_names_a_missing_sqlite_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(sqlite3.OperationalError, match="^unable to open database file$") as raised:
        pelvaro.connect("sqlite:nothing.db")
    assert raised.value.__notes__ == [f"SQLite database file {tmp_path / 'nothing.db'}: no such file"]


def test_an_sqlite_file_that_cannot_be_opened_is_named(tmp_path):
    folder = tmp_path / "a-folder.db"
    folder.mkdir()
    with pytest.raises(sqlite3.OperationalError) as raised:
        pelvaro.connect(f"sqlite:{folder}")
    assert raised.value.__notes__ == [f"SQLite database file {folder}: could not be opened"]


def test_a_host_from_the_accessors_own_lookup(config, server):
    class Elsewhere(pelvaro.Orvo2005):
        def gethostbyconfig(self, configfile="quarnel.ini"):
            return "other.invalid"
    with pytest.raises(pymssql.OperationalError) as raised:
        Elsewhere()
    assert raised.value.__notes__ == [f"connecting to host 'other.invalid' (as the accessor's gethostbyconfig() "
                                      f"gave it) as user 'sa' (the default: no configuration file at {config})"]


def test_a_host_that_is_no_text_keeps_its_error_and_gets_the_note(config):
    with pytest.raises(TypeError) as raised:
        pelvaro.Orvo2005(5)
    assert raised.value.__notes__ == [f"connecting to host 5 (given to Orvo2005) as user 'sa' "
                                      f"(the default: no configuration file at {config})"]


def test_a_working_connection_reads_nothing_more(config, server, demo_db, accessor):
    orvo = accessor(demo_db)
    assert isinstance(orvo.con, sqlite3.Connection) and server[0] == []


PROBE = """
import traceback
import pymssql
def connect(*args):
    raise pymssql.OperationalError(20009, b"Unable to connect: Adaptive Server is unavailable")
pymssql.connect = connect
try:
    import pelvaro
except Exception:
    traceback.print_exc()
"""


@pytest.mark.parametrize("content, note", [
    (None, "connecting to host '127.0.0.1' (the default: no configuration file at {path}) "
           "as user 'sa' (the default: no configuration file at {path})"),
    (f"[DEFAULT]\nhost = db.invalid\nuser = qa\npassword = {SECRET}\n",
     "connecting to host 'db.invalid' (from {path}) as user 'qa' (from {path})"),
])
def test_loading_names_the_settings_of_its_connection(config, fresh, content, note):
    if content is not None:
        config.write_text(content)
    done = fresh.run(PROBE, timeout=120, check=True)
    lines = done.stderr.splitlines()
    assert "pymssql._pymssql.OperationalError: (20009, b'Unable to connect: Adaptive Server is unavailable')" in lines
    assert lines[-1] == note.format(path=config)
    assert SECRET not in done.stdout + done.stderr


def test_an_unreadable_file_read_for_the_user_is_noted_without_its_lines(config, server):
    config.write_text(f"[DEFAULT]\nhost = db1\npassword {SECRET}\n")
    with pytest.raises(configparser.ParsingError) as raised:
        pelvaro.Orvo2005("db2.invalid")
    assert server[0] == []
    assert raised.value.__notes__ == [
        file_note(config),
        f"connecting to host 'db2.invalid' (given to Orvo2005) as user 'sa' "
        f"(the default: the configuration file {config} could not be read)"]
    assert SECRET not in texts(raised.value)
