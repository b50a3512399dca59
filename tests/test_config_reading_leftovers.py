"""Whatever else fails while the host configuration is read, and whatever the
reading took in before it failed: no text of the file stays with the error or
waits in memory for the collector."""
import configparser
import gc
import inspect

import pytest

import pelvaro
from test_config_secrets import ENTRIES, SECRET, assert_shows_nothing_of_the_file, file_note, raised_by


def read_and_fail(make_error):
    """A parser reading whose lines go into an error other than the parser's own."""
    def _read(self, fp, fpname):
        lines = fp.readlines()
        raise make_error(fpname, lines)
    return _read


class ReaderError(Exception):
    def __init__(self, source, lines):
        super().__init__(source, len(lines))
        self.source, self.lines, self.count = source, lines, len(lines)


def noted(error, note):
    error.add_note(note)
    return error


OTHER_ERRORS = {
    "value error holding the lines": (
        lambda fpname, lines: ValueError("cannot use", lines[1], len(lines)),
        lambda e, path: e.args == ("", "", 3)),
    "error of its own type with attributes": (
        lambda fpname, lines: ReaderError(fpname, lines),
        lambda e, path: (e.args, e.source, e.lines, e.count) == ((path, 3), path, None, 3)),
    "error with a note quoting a line": (
        lambda fpname, lines: noted(ValueError("line 2 is wrong"), lines[1]),
        lambda e, path: (e.args, e.__notes__) == (("",), [file_note(path)])),
    "interrupt": (
        lambda fpname, lines: KeyboardInterrupt(lines[1].encode()),
        lambda e, path: e.args == (b"",)),
}


@pytest.mark.parametrize("case", list(OTHER_ERRORS))
def test_any_other_error_of_the_reading_keeps_its_type_and_no_text(host_ini, monkeypatch, case):
    make_error, check = OTHER_ERRORS[case]
    host_ini.write_text("[DEFAULT]\npassword = Hunter2secret\nhost = db1\n")
    monkeypatch.setattr(configparser.RawConfigParser, "_read", read_and_fail(make_error))
    error = raised_by(pelvaro.gethostbyconfig)
    assert type(error) is type(make_error("", ["", "x"]))
    assert_shows_nothing_of_the_file(error, str(host_ini))
    assert check(error, str(host_ini)), (error.args, vars(error))


BROKEN = b"[DEFAULT]\npassword = Hunter2secret\n[s]\nkey = Hunter2 too\nbroken line\n"
SLIPPED_HOST = b"[DEFAULT]\nhost = db1\n  password = Hunter2secret\n[s]\nkey = Hunter2 too\n"
SLIPPED_USER = b"[DEFAULT]\nuser = sa\n  password = Hunter2secret\n[s]\nkey = Hunter2 too\n"


@pytest.mark.parametrize("entry, content, error_type", [
    ("gethostbyconfig by path", BROKEN, configparser.ParsingError),
    ("accessor with a server host", BROKEN, configparser.ParsingError),
    ("gethostbyconfig by path", SLIPPED_HOST, ValueError),
    ("accessor with a server host", SLIPPED_USER, ValueError),
], ids=["broken file, host lookup", "broken file, connection", "host over two lines", "user over two lines"])
def test_nothing_read_before_the_error_waits_for_the_collector(host_ini, monkeypatch, entry, content, error_type):
    import pymssql
    monkeypatch.setattr(pymssql, "connect", lambda *args: pytest.fail("connected despite the broken file"))
    host_ini.write_bytes(content)
    gc.collect()
    gc.disable()
    try:
        error = raised_by(ENTRIES[entry], host_ini, None)
        kept = [o for o in gc.get_objects()
                if isinstance(o, configparser.RawConfigParser) and SECRET.lower() in repr(
                    [dict(o.defaults())] + [dict(o.items(s, raw=True)) for s in o.sections()]).lower()]
        frames = [o for o in gc.get_objects() if inspect.isframe(o) and o.f_code.co_filename == configparser.__file__]
    finally:
        gc.enable()
    assert type(error) is error_type
    assert kept == [], "the parser keeps what it read"
    assert frames == [], "the parser's frames wait for the collector"
