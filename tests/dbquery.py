"""Small helpers for reading test databases and traced statements directly."""
import re
import sqlite3

_FROM = re.compile(r"\bFROM\s+\[?(\w+)\]?(?:\s+(?:INNER\s+)?JOIN\s+\[?(\w+))?", re.I)


def query(path, sql, *args):
    """All rows of `sql` on the database file at `path`."""
    con = sqlite3.connect(path)
    try:
        return con.execute(sql, args).fetchall()
    finally:
        con.close()


def tables(log):
    """The table each traced statement reads ("A+B" for a join), in order."""
    found = []
    for sql in log:
        m = _FROM.search(sql)
        found.append(m.group(1) + ("+" + m.group(2) if m.group(2) else "") if m else sql)
    return found
