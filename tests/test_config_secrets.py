"""Errors raised while the host configuration is read never carry the password."""
import configparser
import locale
import os
import subprocess
import sys

import pytest

import pelvaro

SECRET = "Hunter2"       # every password below contains it
UTF8 = locale.getpreferredencoding(False).lower().replace("-", "") == "utf8"
needs_utf8 = pytest.mark.skipif(not UTF8, reason="the default text encoding decodes every byte")


def strings(value):
    """Every text and byte string inside value (args, attribute maps, error lists)."""
    if isinstance(value, (str, bytes)):
        yield value
    elif isinstance(value, (tuple, list)):
        for item in value:
            yield from strings(item)
    elif isinstance(value, dict):
        for item in value.values():
            yield from strings(item)


def assert_no_secret(error):
    seen = [str(error), repr(error), *strings(error.args), *strings(getattr(error, "__dict__", {}))]
    if isinstance(error, UnicodeDecodeError):
        seen.append(error.object)
    for text in seen:
        assert (SECRET.encode() if isinstance(text, bytes) else SECRET) not in text, text
    assert error.__cause__ is None and error.__context__ is None
    tb, files = error.__traceback__, []
    while tb is not None:
        files.append(tb.tb_frame.f_code.co_filename)
        tb = tb.tb_next
    assert not any("configparser" in f for f in files), "the parser's frames, holding the lines, are reachable"


CASES = {
    "key before any header": (
        b"password = Hunter2secret\n[DEFAULT]\nhost = db1\n",
        configparser.MissingSectionHeaderError,
        lambda e, path: (e.source, e.lineno, e.line, e.args) == (path, 1, "password = ***\n",
                                                                  (path, 1, "password = ***\n"))),
    "key in capitals with colon before any header": (
        b"  PassWord:Hunter2 secret \n",
        configparser.MissingSectionHeaderError,
        lambda e, path: (e.lineno, e.line) == (1, "  PassWord:*** \n") and "'  PassWord:*** \\n'" in e.message),
    "key without separator": (
        b"[DEFAULT]\nhost = db1\npassword Hunter2secret\nother words\n",
        configparser.ParsingError,
        lambda e, path: (e.source, e.args, e.errors) == (path, (path,), [(3, "'password ***\\n'"),
                                                                         (4, "'other words\\n'")])
        and "[line  3]: 'password ***\\n'" in e.message),
    "undecodable byte after the password": (
        b"[DEFAULT]\npassword = Hunter2secret\n   Hunter2 continued\nhost = db\xff\n",
        UnicodeDecodeError,
        lambda e, path: (e.object == b"[DEFAULT]\npassword = ***\n   ***\nhost = db\xff\n"
                         and e.object[e.start:e.end] == b"\xff" and e.encoding == "utf-8"
                         and e.reason == "invalid start byte")),
    "undecodable byte inside the password": (
        b"[DEFAULT]\nhost = db1\npassword = Hunter2\xffsecret\nuser = \xfe\n",
        UnicodeDecodeError,
        lambda e, path: (e.object == b"[DEFAULT]\nhost = db1\npassword = ***\nuser = \xfe\n"
                         and e.object[e.start:e.end] == b"***")),
    "duplicate key beside the password": (
        b"[DEFAULT]\npassword = Hunter2secret\nhost = a\nhost = b\n",
        configparser.DuplicateOptionError,
        lambda e, path: (e.source, e.lineno, e.option, e.section) == (path, 4, "host", "DEFAULT")),
}


@pytest.mark.parametrize("case", list(CASES))
def test_configuration_errors_carry_no_password(host_ini, case):
    content, error, check = CASES[case]
    if error is UnicodeDecodeError and not UTF8:
        pytest.skip("the default text encoding decodes every byte")
    host_ini.write_bytes(content)
    with pytest.raises(error) as raised:
        pelvaro.gethostbyconfig()
    assert type(raised.value) is error
    assert_no_secret(raised.value)
    assert check(raised.value, str(host_ini))


ENTRIES = {
    "gethostbyconfig by path": lambda path, orvo: pelvaro.gethostbyconfig(str(path)),
    "accessor's host lookup": lambda path, orvo: orvo.gethostbyconfig(),
    "accessor without host": lambda path, orvo: pelvaro.Orvo2005(),
    "connect": lambda path, orvo: pelvaro.connect("db.invalid"),
}


@needs_utf8
@pytest.mark.parametrize("entry", list(ENTRIES))
@pytest.mark.parametrize("case", ["key before any header", "undecodable byte after the password"])
def test_every_reader_of_the_host_configuration(host_ini, monkeypatch, accessor, demo_db, entry, case):
    import pymssql
    orvo = accessor(demo_db)
    monkeypatch.setattr(pymssql, "connect", lambda *args: pytest.fail("connected despite the broken file"))
    content, error, check = CASES[case]
    host_ini.write_bytes(content)
    with pytest.raises(error) as raised:
        ENTRIES[entry](host_ini, orvo)
    assert_no_secret(raised.value)
    assert check(raised.value, str(host_ini))


def test_errors_of_a_file_without_password_come_from_the_parser(host_ini):
    host_ini.write_text("host = db1\n[DEFAULT]\n")
    with pytest.raises(configparser.MissingSectionHeaderError) as raised:
        pelvaro.gethostbyconfig()
    assert raised.traceback[-1].path.name == "configparser.py"
    assert raised.value.line == "host = db1\n"


def test_loading_with_a_broken_configuration_shows_no_password(host_ini):
    host_ini.write_bytes(b"[DEFAULT]\nhost = db1\npassword Hunter2secret\n")
    probe = ("import sys, traceback\nsys.path.insert(0, sys.argv[1])\n"
             "try:\n    import pelvaro\nexcept Exception:\n    traceback.print_exc()\n")
    env = dict(os.environ, MPLBACKEND="Agg")
    done = subprocess.run([sys.executable, "-c", probe, os.path.dirname(pelvaro.__file__)], env=env,
                          capture_output=True, text=True, timeout=120, check=True)
    assert "configparser.ParsingError" in done.stderr and "'password ***\\n'" in done.stderr
    assert SECRET not in done.stdout + done.stderr
