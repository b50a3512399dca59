"""Small helpers for reading test databases and traced statements directly."""
import re
import sqlite3

_FROM = re.compile(r"\bFROM\s+\[?(\w+)\]?(?:\s+(?:INNER\s+)?JOIN\s+\[?(\w+))?", re.I)


def query(db, sql, *args, **connect):
    """All rows of `sql` on db: the path of a database file, opened for this one query
    (with the sqlite3.connect options in `connect`) and closed again, or an open connection."""
    if isinstance(db, sqlite3.Connection):
        return db.execute(sql, args).fetchall()
    con = sqlite3.connect(db, **connect)
    try:
        return con.execute(sql, args).fetchall()
    finally:
        con.close()


def batch_key(db, order_nr, batch_nr):
    """BatchID of batch batch_nr of order order_nr (db as for query); the batch must be the only one."""
    (key,), = query(db, "SELECT BatchID FROM Batch JOIN ProductionOrder USING (ProductionOrderID)"
                        " WHERE OrderNr = ? AND BatchNr = ?", order_nr, str(batch_nr))
    return key


def cycle_key(db, order_nr, batch_nr, cycle_nr):
    """CycleID of cycle cycle_nr of that batch (db as for query); the cycle must be the only one."""
    (key,), = query(db, "SELECT CycleID FROM CycleData JOIN Batch USING (BatchID)"
                        " JOIN ProductionOrder USING (ProductionOrderID)"
                        " WHERE OrderNr = ? AND BatchNr = ? AND CycleNr = ?", order_nr, str(batch_nr), cycle_nr)
    return key


def tables(log):
    """The table each traced statement reads ("A+B" for a join), in order."""
    found = []
    for sql in log:
        m = _FROM.search(sql)
        found.append(m.group(1) + ("+" + m.group(2) if m.group(2) else "") if m else sql)
    return found
