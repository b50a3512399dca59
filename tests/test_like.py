"""SQL Server's LIKE on the embedded database, against a reference matcher made
of a Python regular expression."""
import random
import re
import time

import pytest

import pelvaro


def reference_set(p, i):
    """The bracketed set at p[i] as a regex class and the position after it; None when unclosed."""
    k = i + 1
    negated = k < len(p) and p[k] == "^"
    k += negated
    first, members = k, []
    while k < len(p) and (p[k] != "]" or k == first):
        if k + 2 < len(p) and p[k + 1] == "-" and p[k + 2] != "]":
            members.append((p[k], p[k + 2]))
            k += 3
        else:
            members.append((p[k], p[k]))
            k += 1
    if k >= len(p):
        return None
    body = "".join(re.escape(a) if a == b else f"{re.escape(a)}-{re.escape(b)}" for a, b in members if a <= b)
    if not body:
        return (r"[\s\S]" if negated else r"[^\s\S]"), k + 1
    return f"[{'^' if negated else ''}{body}]", k + 1


def reference(pattern, value):
    """`value LIKE pattern` under a case-insensitive collation, as a regular expression decides it."""
    p, out, i = pattern.lower(), [], 0
    while i < len(p):
        if p[i] == "%":
            out.append(".*")
        elif p[i] == "_":
            out.append(".")
        elif p[i] == "[" and reference_set(p, i):
            cls, i = reference_set(p, i)
            out.append(cls)
            continue
        else:
            out.append(re.escape(p[i]))
        i += 1
    return re.fullmatch("".join(out), value.lower(), re.S) is not None


@pytest.fixture(scope="module")
def like(demo_db):
    """like(value, pattern) -> what `value LIKE pattern` gives on a connection of the module."""
    con = pelvaro.connect(f"sqlite:{demo_db}")
    yield lambda value, pattern: con.execute("SELECT ? LIKE ?", (value, pattern)).fetchone()[0]
    con.close()


@pytest.mark.parametrize("pattern, value, expected", [
    ("M7-100", "m7-100", True), ("M_-10%", "M7-101", True), ("%-2%", "M12-200", True), ("%-2%", "M7-100", False),
    ("", "", True), ("", "a", False), ("%", "", True), ("_", "", False), ("%%%", "x", True),
    ("a%b", "ab", True), ("a%b", "acb", True), ("a%b", "acbd", False), ("%a%b%", "xxaxxbxx", True),
    ("%_%_", "ab", True), ("%_%_", "a", False), ("a%a%a", "aa", False), ("a%a%a", "aaa", True),
    ("[abc]x", "Bx", True), ("[^abc]x", "dx", True), ("[^abc]x", "ax", False), ("[a-c]%", "C7", True),
    ("[a-c]%", "d7", False), ("[]]x", "]x", True), ("[a-]", "-", True), ("[abc", "[abc", True),
    ("[", "[", True), ("50[%]", "50%", True), ("50[%]", "500", False), ("[_]", "_", True), ("[_]", "a", False),
    ("[z-a]", "m", False), ("[^z-a]", "m", True), ("ä%", "Äpfel", True), ("%ж", "ЁЖ", True),
    ("%[0-9][0-9]", "M7-100", True), ("%[^0-9]", "M7-100", False),
], ids=repr)
def test_like_cases(like, pattern, value, expected):
    assert reference(pattern, value) is expected      # the table and the reference agree
    assert like(value, pattern) == int(expected)


def test_like_agrees_with_the_reference_on_random_patterns(like):
    rng = random.Random(20240607)
    pattern_chars, value_chars = "ab%_[]^-", "abAB[]^-%_"
    for _ in range(4000):
        pattern = "".join(rng.choice(pattern_chars) for _ in range(rng.randint(0, 9)))
        value = "".join(rng.choice(value_chars) for _ in range(rng.randint(0, 10)))
        assert like(value, pattern) == int(reference(pattern, value)), (pattern, value)


def test_like_with_null_and_numbers(like):
    assert like(None, "%") is None and like("a", None) is None
    assert like(5, "5") == 1 and like("5", 5) == 1


def test_many_wildcards_against_a_long_order_number(make_db, edit_db, accessor):
    path = make_db()
    with edit_db(path) as con:
        con.execute("INSERT INTO ProductionOrder(OrderNr, ArticleID) VALUES (?, 1)", ("a" * 60,))
    order = accessor(path).order("M7-100")
    start = time.perf_counter()
    assert order.getordernrs("%a" * 8 + "%b").tolist() == []
    assert order.getordernrs("%A" * 30 + "%").tolist() == ["a" * 60]
    assert order.getordernrs("%a" * 61 + "%").tolist() == []
    assert time.perf_counter() - start < 10, "sanity bound only; speed is measured in bench/like.py"
