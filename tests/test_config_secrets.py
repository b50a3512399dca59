"""Errors raised while the host configuration is read carry no text of the file,
so never the password: not in the message, the arguments, the attributes, the
notes or the chained errors, nor in the locals of the frames the traceback keeps.
A host or user name that an indented line continues (a password line indented
by mistake) is refused before it is used, showing no text of it."""
import configparser
import inspect
import itertools
import json
import locale
import os
import sqlite3

import pytest

import pelvaro

SECRET = "Hunter2"       # every password below contains it (the names too, in any case)
UTF8 = locale.getpreferredencoding(False).lower().replace("-", "") == "utf8"
needs_utf8 = pytest.mark.skipif(not UTF8, reason="the default text encoding decodes every byte")


def leaks(error, secret=None):
    """The places where `error` shows `secret` (in any case, as text or as UTF-8, UTF-16 or
    UTF-32 bytes): its printed traceback with notes and chained errors, and of it and every
    chained error the text, the arguments, the attributes, the notes and the locals of
    every frame its traceback keeps."""
    import traceback as tb_module
    secret = SECRET if secret is None else secret
    needles = [secret.lower()]
    forms = [secret.lower().encode(c) for c in ("utf-8", "utf-16-le", "utf-16-be", "utf-32-le", "utf-32-be")]
    found, seen = [], set()

    def shows(where, value, depth=0):
        if isinstance(value, str):
            if any(n in value.lower() for n in needles):
                found.append(where)
        elif isinstance(value, (bytes, bytearray)):
            if any(f in bytes(value).lower() for f in forms):
                found.append(where)
        elif isinstance(value, dict) and depth < 4:
            for key, item in value.items():
                shows(f"{where}[{key!r}]", key, depth + 1)
                shows(f"{where}[{key!r}]", item, depth + 1)
        elif isinstance(value, (tuple, list, set, frozenset)) and depth < 4:
            for item in value:
                shows(f"{where}[]", item, depth + 1)
        else:
            try:
                shows(f"{where} (repr)", repr(value), depth + 1)
            except Exception:
                pass

    def walk(e, where):
        if e is None or id(e) in seen:
            return
        seen.add(id(e))
        shows(f"{where} str", str(e))
        shows(f"{where} repr", repr(e))
        shows(f"{where}.args", e.args)
        shows(f"{where}.__dict__", getattr(e, "__dict__", {}))
        for name in ("object", "source", "line", "lineno", "message", "errors", "section", "option",
                     "start", "end", "reason", "__notes__"):
            if hasattr(e, name):
                shows(f"{where}.{name}", getattr(e, name))
        tb = e.__traceback__
        while tb is not None:
            frame = tb.tb_frame
            for name, value in frame.f_locals.items():
                shows(f"{where} frame {frame.f_code.co_name} local {name}", value)
            tb = tb.tb_next
        walk(e.__context__, where + ".__context__")
        walk(e.__cause__, where + ".__cause__")

    shows("printed traceback", "".join(tb_module.format_exception(error)))
    walk(error, "error")
    return found


def outcome(call, *args):
    """The result of call(*args), or the error it raises; the traceback starts in this
    frame, whose locals hold nothing of the file."""
    try:
        return call(*args)
    except BaseException as error:
        return error


def raised_by(call, *args):
    """The error that call(*args) raises, its traceback starting in `outcome`."""
    error = outcome(call, *args)
    if not isinstance(error, BaseException):
        pytest.fail("no error")
    return error


def file_note(path):
    encoding = ("UTF-8 without a byte-order mark" if UTF8 else locale.getpreferredencoding(False))
    return (f"the host configuration file {path} could not be read: it must be plain text in the default "
            f"encoding ({encoding}) and follow the INI rules; no text of the file is shown, as it may hold "
            f"the password")


def assert_shows_nothing_of_the_file(error, path):
    assert leaks(error) == []
    assert error.__cause__ is None and error.__context__ is None
    assert file_note(path) == error.__notes__[0]
    tb, files = error.__traceback__, []
    while tb is not None:
        files.append(tb.tb_frame.f_code.co_filename)
        tb = tb.tb_next
    assert not any("configparser" in f for f in files), "the parser's frames, holding the lines, are reachable"


MissingHeader = configparser.MissingSectionHeaderError

# name: (file bytes, error type, what the error keeps: a check of (error, path))
CASES = {
    "byte-order mark before the password": (
        "\ufeffpassword = Hunter2-77\n[DEFAULT]\nhost = db1\n".encode(), MissingHeader,
        lambda e, path: (e.args, e.source, e.lineno, e.line) == ((path, 1, ""), path, 1, "")),
    "no-break space before the password": (
        "\u00a0password = Hunter2-77\n[DEFAULT]\nhost = db1\n".encode(), MissingHeader,
        lambda e, path: (e.args, e.lineno) == ((path, 1, ""), 1)),
    "ideographic space after the key": (
        "password\u3000= Hunter2-77\n[DEFAULT]\n".encode(), MissingHeader,
        lambda e, path: (e.args, e.lineno) == ((path, 1, ""), 1)),
    "ideographic space in a file broken further on": (
        "[DEFAULT]\nPassword\u3000= Hunter2-77\nhost = db1\nbroken\n".encode(), configparser.ParsingError,
        lambda e, path: (e.args, e.source, e.errors) == ((path,), path, [(4, "")])),
    "UTF-16 file": (
        "[DEFAULT]\r\nhost = db1\r\npassword = Hunter2-77\r\n".encode("utf-16"), UnicodeDecodeError,
        lambda e, path: (e.encoding, e.object, e.start, e.end, e.reason) == ("utf-8", b"", 0, 1,
                                                                              "invalid start byte")),
    "key before any header": (
        b"password = Hunter2secret\n[DEFAULT]\nhost = db1\n", MissingHeader,
        lambda e, path: (e.source, e.lineno, e.line, e.args) == (path, 1, "", (path, 1, ""))
        and e.message.startswith(f"File contains no section headers.\nfile: {path!r}, line: 1")),
    "key in capitals with colon before any header": (
        b"  PassWord:Hunter2 secret \n", MissingHeader,
        lambda e, path: (e.lineno, e.line) == (1, "")),
    "key without separator": (
        b"[DEFAULT]\nhost = db1\npassword Hunter2secret\nother words\n", configparser.ParsingError,
        lambda e, path: (e.source, e.args, e.errors) == (path, (path,), [(3, ""), (4, "")])
        and f"{path!r}\n\t[line  3]" in e.message),
    "no password line, only text": (
        b"Hunter2secret\n[DEFAULT]\n", MissingHeader,
        lambda e, path: (e.lineno, e.line) == (1, "")),
    "undecodable byte after the password": (
        b"[DEFAULT]\npassword = Hunter2secret\n   Hunter2 continued\nhost = db\xff\n", UnicodeDecodeError,
        lambda e, path: (e.object, e.start, e.end, e.encoding, e.reason) == (b"", 65, 66, "utf-8",
                                                                              "invalid start byte")),
    "undecodable byte inside the password": (
        b"[DEFAULT]\nhost = db1\npassword = Hunter2\xffsecret\nuser = \xfe\n", UnicodeDecodeError,
        lambda e, path: (e.object, e.start, e.end) == (b"", 39, 40)),
    "duplicate key beside the password": (
        b"[DEFAULT]\npassword = Hunter2secret\nhost = a\nhost = b\n", configparser.DuplicateOptionError,
        lambda e, path: (e.args, e.source, e.lineno, e.option, e.section) == (("DEFAULT", "host", path, 4),
                                                                              path, 4, "host", "DEFAULT")),
    "password written as a repeated key": (
        b"[DEFAULT]\nHunter2 = 1\nhunter2 = 2\n", configparser.DuplicateOptionError,
        lambda e, path: (e.args, e.lineno, e.option) == (("DEFAULT", "", path, 3), 3, "")),
    "password written as a repeated section": (
        b"[DEFAULT]\nhost = db1\n[Hunter2]\n[Hunter2]\n", configparser.DuplicateSectionError,
        lambda e, path: (e.args, e.lineno, e.section) == (("", path, 4), 4, "")),
}
DECODING = {name for name, case in CASES.items() if case[1] is UnicodeDecodeError}


@pytest.mark.parametrize("case", list(CASES))
def test_configuration_errors_carry_no_text_of_the_file(host_ini, case):
    content, error_type, check = CASES[case]
    if case in DECODING and not UTF8:
        pytest.skip("the default text encoding decodes every byte")
    host_ini.write_bytes(content)
    error = raised_by(pelvaro.gethostbyconfig)
    assert type(error) is error_type
    assert_shows_nothing_of_the_file(error, str(host_ini))
    assert error.__notes__ == [file_note(host_ini)]
    assert check(error, str(host_ini)), vars(error)


ENTRIES = {
    "gethostbyconfig by path": lambda path, orvo: pelvaro.gethostbyconfig(str(path)),
    "accessor's host lookup": lambda path, orvo: orvo.gethostbyconfig(),
    "accessor without host": lambda path, orvo: pelvaro.Orvo2005(),
    "accessor with a server host": lambda path, orvo: pelvaro.Orvo2005("db.invalid"),
    "connect": lambda path, orvo: pelvaro.connect("db.invalid"),
    "job defaults reader on that file": lambda path, orvo: pelvaro.Orvo2005.getconfig(str(path)),
    "job defaults of that file": lambda path, orvo: orvo.getconfigdefaults(path),
    "job defaults reader on a list holding that file":
        lambda path, orvo: pelvaro.Orvo2005.getconfig([str(path.parent / "absent.ini"), str(path)]),
    "job defaults of a tuple holding that file": lambda path, orvo: orvo.getconfigdefaults((os.devnull, path)),
    "job defaults reader on a set holding that file": lambda path, orvo: pelvaro.Orvo2005.getconfig({str(path)}),
    "job defaults of a frozenset holding that file": lambda path, orvo: orvo.getconfigdefaults(frozenset([path])),
    "job defaults reader on a generator giving that file":
        lambda path, orvo: pelvaro.Orvo2005.getconfig(p for p in (os.devnull, str(path))),
    "job defaults of dict keys holding that file": lambda path, orvo: orvo.getconfigdefaults({path: 1}.keys()),
    "job defaults reader on a dict holding that file": lambda path, orvo: pelvaro.Orvo2005.getconfig({path: 1}),
}


@needs_utf8
@pytest.mark.parametrize("entry", list(ENTRIES))
@pytest.mark.parametrize("case", list(CASES))
def test_every_reader_of_the_host_configuration(host_ini, monkeypatch, accessor, demo_db, entry, case):
    import pymssql
    orvo = accessor(demo_db)
    monkeypatch.setattr(pymssql, "connect", lambda *args: pytest.fail("connected despite the broken file"))
    content, error_type, check = CASES[case]
    host_ini.write_bytes(content)
    error = raised_by(ENTRIES[entry], host_ini, orvo)
    assert type(error) is error_type
    assert_shows_nothing_of_the_file(error, str(host_ini))
    assert check(error, str(host_ini)), vars(error)


def test_a_connection_note_follows_the_file_note(host_ini, monkeypatch):
    import pymssql
    monkeypatch.setattr(pymssql, "connect", lambda *args: pytest.fail("connected despite the broken file"))
    host_ini.write_bytes(CASES["UTF-16 file"][0])
    error = raised_by(pelvaro.Orvo2005, "db.invalid")
    assert error.__notes__[0] == file_note(host_ini)
    assert error.__notes__[1].startswith("connecting to host 'db.invalid' (given to Orvo2005) as user 'sa'")
    assert leaks(error) == []


def test_a_job_defaults_file_elsewhere_keeps_the_parsers_error(tmp_path, host_ini, monkeypatch):
    host_ini.write_text("[DEFAULT]\nhost = db1\npassword = Hunter2\n")
    monkeypatch.chdir(tmp_path)
    (tmp_path / "quarnel.ini").write_text("order_nr = M7-100\n[DEFAULT]\n")
    for read, files in itertools.product((pelvaro.Orvo2005.getconfig, pelvaro.Orvo2005.getconfigdefaults),
                                         ("quarnel.ini", ["quarnel.ini", host_ini], (str(host_ini), "quarnel.ini"))):
        with pytest.raises(MissingHeader) as raised:
            read(files)
        assert raised.value.line == "order_nr = M7-100\n"
        assert raised.traceback[-1].path.name == "configparser.py"
        assert not hasattr(raised.value, "__notes__")


def slipped_message(path, key):
    return (f"the host configuration file {path} gives {key} a value of more than one line: an indented line "
            f"continues the value above it, and a host or user name stands on one line; no text of the value is "
            f"shown, as it may hold the password")


# name: (the [DEFAULT] section of the host configuration file, the key whose value an indented line continues);
# every host but the SQLite file's is a server's
SLIPPED = {
    "host of an SQLite file": ("host = sqlite:/absent/db\n  password = Hunter2-77\n", "host"),
    "server host": ("host = db.invalid\n\tpassword = Hunter2-77\n", "host"),
    "server host, an empty line, the password": ("host = db.invalid\n\n  password = Hunter2-77\n", "host"),
    "empty host in capitals": ("HOST =\n  password = Hunter2-77\n", "host"),
    "user of a server host": ("host = db.invalid\nuser = sa\n  password = Hunter2-77\n", "user"),
    "user of the default host": ("user = sa\n   Password: Hunter2-77\n", "user"),
}

# entry: (call of (path of the host configuration file, accessor), the keys it reads from that file)
SLIPPED_ENTRIES = {
    "gethostbyconfig": (lambda path, orvo: pelvaro.gethostbyconfig(), {"host"}),
    "gethostbyconfig by path": (lambda path, orvo: pelvaro.gethostbyconfig(str(path)), {"host"}),
    "accessor's host lookup": (lambda path, orvo: orvo.gethostbyconfig(), {"host"}),
    "accessor without host": (lambda path, orvo: pelvaro.Orvo2005(), {"host", "user"}),
    "accessor with a server host": (lambda path, orvo: pelvaro.Orvo2005("db.invalid"), {"user"}),
    "accessor with an SQLite host": (lambda path, orvo: pelvaro.Orvo2005("sqlite:/absent/db"), set()),
    "connect": (lambda path, orvo: pelvaro.connect("db.invalid"), {"user"}),
}


@pytest.mark.parametrize("entry", list(SLIPPED_ENTRIES))
@pytest.mark.parametrize("case", list(SLIPPED))
def test_a_host_or_user_name_over_more_than_one_line_is_refused(host_ini, monkeypatch, accessor, demo_db,
                                                                 case, entry):
    import pymssql
    tried = []

    def connect(*args):  # fails at once, naming the server as the client's own error does
        tried.append(args)
        raise pymssql.OperationalError(20009, f"Unable to connect to {args[0]}".encode())
    monkeypatch.setattr(pymssql, "connect", connect)
    orvo = accessor(demo_db)
    content, key = SLIPPED[case]
    host_ini.write_text("[DEFAULT]\n" + content)
    call, reads = SLIPPED_ENTRIES[entry]
    if key in reads:
        error = raised_by(call, host_ini, orvo)
        assert type(error) is ValueError and error.args == (slipped_message(host_ini, key),)
        assert not hasattr(error, "__notes__") and error.__cause__ is None and error.__context__ is None
        assert tried == []
        assert leaks(error) == []
        return
    # an entry that does not read the key goes on as it would without the slipped line
    got = outcome(call, host_ini, orvo)
    if isinstance(got, BaseException):
        assert type(got) in (pymssql.OperationalError, sqlite3.OperationalError)
        assert leaks(got) == []
    else:
        assert got in ("db.invalid", "127.0.0.1")


# The loadings below each import the module in a fresh interpreter (pymssql.connect failing at once): all are
# started together, each with a home of its own, and each test collects its own.
LOADING_PROBE = inspect.getsource(leaks) + """
import json, sys, traceback
import pymssql
def connect(*args):
    raise pymssql.OperationalError(20009, ("Unable to connect to " + args[0]).encode())
pymssql.connect = connect
try:
    import pelvaro
except Exception as error:
    traceback.print_exc()
    print(json.dumps({'type': type(error).__name__, 'leaks': leaks(error, sys.argv[1]),
                      'notes': getattr(error, '__notes__', None),
                      'cause': repr(error.__cause__), 'context': repr(error.__context__)}))
"""
BROKEN_LOADINGS = ["byte-order mark before the password", "no-break space before the password",
                   "ideographic space after the key", "UTF-16 file", "key without separator",
                   "undecodable byte inside the password"]
SLIPPED_LOADINGS = ["host of an SQLite file", "server host", "user of the default host"]
LOADINGS = {**{case: CASES[case][0] for case in BROKEN_LOADINGS},
            **{f"slipped {case}": ("[DEFAULT]\n" + SLIPPED[case][0]).encode() for case in SLIPPED_LOADINGS}}


@pytest.fixture(scope="module")
def loadings(fresh, tmp_path_factory):
    """loadings(case) -> (path of the host configuration file, standard output, standard error) of the loading
    with the file of LOADINGS[case]."""
    started, collected = {}, {}
    for case, content in LOADINGS.items():
        path = tmp_path_factory.mktemp("home") / "quarnel" / "quarnel.ini"
        path.parent.mkdir()
        path.write_bytes(content)
        started[case] = path, fresh.start(LOADING_PROBE, SECRET, env=dict(HOME=str(path.parent.parent)))

    def collect(case):
        if case not in collected:
            path, process = started[case]
            collected[case] = (path, *process.communicate(timeout=120))
            assert process.returncode == 0, collected[case][2]
        return collected[case]
    yield collect
    for case, (path, process) in started.items():
        if case not in collected:
            process.kill()
            process.communicate()


@pytest.mark.parametrize("case", BROKEN_LOADINGS)
def test_loading_with_a_broken_configuration_shows_no_text_of_it(loadings, case):
    content, error_type, check = CASES[case]
    if case in DECODING and not UTF8:
        pytest.skip("the default text encoding decodes every byte")
    path, stdout, stderr = loadings(case)
    assert SECRET.lower() not in (stdout + stderr).lower()
    seen = json.loads(stdout.splitlines()[-1])
    assert seen == {"type": error_type.__name__, "leaks": [], "notes": [file_note(path)],
                    "cause": "None", "context": "None"}
    assert stderr.rstrip().endswith(file_note(path))


@pytest.mark.parametrize("case", SLIPPED_LOADINGS)
def test_loading_refuses_a_host_or_user_name_over_more_than_one_line(loadings, case):
    path, stdout, stderr = loadings(f"slipped {case}")
    assert SECRET.lower() not in (stdout + stderr).lower()
    assert json.loads(stdout.splitlines()[-1]) == {"type": "ValueError", "leaks": [], "notes": None,
                                                   "cause": "None", "context": "None"}
    assert stderr.splitlines()[-1] == "ValueError: " + slipped_message(path, SLIPPED[case][1])


def test_any_iterable_of_job_defaults_files_reads_as_the_parser_reads_it(tmp_path):
    first, second = tmp_path / "a.ini", tmp_path / "b.ini"
    first.write_text("[DEFAULT]\norder_nr = M7-100\nbatch_nr = 1\n")
    second.write_text("[DEFAULT]\nbatch_nr = 2\n")
    expected = configparser.ConfigParser()
    expected.read([first, second])
    for files in ([first, second], (str(first), second), (p for p in (first, second)), {first: 0, second: 1}.keys(),
                  iter([first, tmp_path / "absent.ini", second])):
        assert pelvaro.Orvo2005.getconfig(files).defaults() == expected.defaults()
    with pytest.raises(TypeError) as parsers:
        configparser.ConfigParser().read(5)
    with pytest.raises(TypeError) as ours:
        pelvaro.Orvo2005.getconfig(5)
    assert ours.value.args == parsers.value.args
