#include "database/like.hpp"

#include <dlfcn.h>
#include <sqlite3ext.h>

#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

SQLITE_EXTENSION_INIT1

namespace pelvaro::db {

namespace {

using Text = std::u32string;

// One element of a pattern: a run of '%', '_', a bracketed set or a literal
// character. Every element but '%' stands for exactly one character.
struct Token {
    enum Kind { Any, One, Set, Literal };
    explicit Token(Kind k, char32_t c = 0) : kind(k), literal(c) {}

    Kind kind;
    char32_t literal;
    bool negated = false;
    std::vector<std::pair<char32_t, char32_t>> ranges;  // single characters as c-c

    bool matches(char32_t c) const {
        switch (kind) {
        case One:
            return true;
        case Literal:
            return c == literal;
        case Set: {
            bool found = false;
            for (const auto& [low, high] : ranges) found = found || (low <= c && c <= high);
            return found != negated;
        }
        case Any:
            break;
        }
        return false;
    }
};

// Reads the set that starts at p[i] == '[' into `token`; returns the position
// past its ']', or i when the bracket is not closed (then it is a literal).
// A ']' first in the set is a member; "a-f" is a range unless '-' stands last.
size_t read_set(const Text& p, size_t i, Token& token) {
    size_t k = i + 1;
    token.negated = k < p.size() && p[k] == U'^';
    if (token.negated) ++k;
    const size_t first = k;
    for (; k < p.size() && (p[k] != U']' || k == first); ++k) {
        if (k + 2 < p.size() && p[k + 1] == U'-' && p[k + 2] != U']') {
            token.ranges.emplace_back(p[k], p[k + 2]);
            k += 2;
        } else {
            token.ranges.emplace_back(p[k], p[k]);
        }
    }
    if (k >= p.size()) return i;
    return k + 1;
}

std::vector<Token> tokens(const Text& p) {
    std::vector<Token> out;
    for (size_t i = 0; i < p.size();) {
        Token token(Token::Literal);
        if (p[i] == U'%') {
            token.kind = Token::Any;
            while (i < p.size() && p[i] == U'%') ++i;
        } else if (p[i] == U'_') {
            token.kind = Token::One;
            ++i;
        } else if (p[i] == U'[') {
            token.kind = Token::Set;
            const size_t end = read_set(p, i, token);
            if (end == i) {
                token = Token(Token::Literal, U'[');
                ++i;
            } else {
                i = end;
            }
        } else {
            token.literal = p[i++];
        }
        out.push_back(std::move(token));
    }
    return out;
}

// Wildcard matching that, on a mismatch, only goes back to the latest '%' and
// lets it take one more character: as every other element takes exactly one
// character, an earlier '%' can never do better. Cost at most pattern length
// times value length.
bool matches(const std::vector<Token>& pattern, const Text& s) {
    size_t i = 0, j = 0;
    size_t resume = std::string::npos;  // element after the latest '%'
    size_t taken = 0;                   // where that '%' stopped taking characters
    while (j < s.size()) {
        if (i < pattern.size() && pattern[i].kind == Token::Any) {
            resume = ++i;
            taken = j;
        } else if (i < pattern.size() && pattern[i].matches(s[j])) {
            ++i;
            ++j;
        } else if (resume != std::string::npos) {
            i = resume;
            j = ++taken;
        } else {
            return false;
        }
    }
    while (i < pattern.size() && pattern[i].kind == Token::Any) ++i;
    return i == pattern.size();
}

// The text of an SQLite value as code points, each lower-cased by its simple
// Unicode case mapping; malformed UTF-8 counts one replacement character per
// bad byte.
Text folded(sqlite3_value* value) {
    const unsigned char* s = sqlite3_value_text(value);
    const size_t n = static_cast<size_t>(sqlite3_value_bytes(value));
    Text out;
    out.reserve(n);
    for (size_t i = 0; i < n;) {
        const unsigned char lead = s[i];
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (size_t k = 1; k < length; ++k) {
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (length == 0) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += static_cast<char32_t>(Py_UNICODE_TOLOWER(static_cast<Py_UCS4>(c)));
        i += length;
    }
    return out;
}

// like(pattern, value), which SQLite calls for `value LIKE pattern`. It runs
// inside the SQLite library without the interpreter lock: a function that
// needed the lock would deadlock against a thread that holds the lock while
// it waits for the connection (reading a row of another statement).
void like(sqlite3_context* context, int /*count*/, sqlite3_value** args) {
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    try {
        sqlite3_result_int(context, matches(tokens(folded(args[0])), folded(args[1])) ? 1 : 0);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

// The folder-and-file name of the library that holds this code.
std::string own_library() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&like), &info) == 0 || info.dli_fname == nullptr)
        throw std::runtime_error("cannot find the module's own library file");
    return info.dli_fname;
}

}  // namespace

void install_server_like(py::handle con) {
    // The module's own library is loaded as an SQLite extension, whose entry
    // point below registers the function on that connection.
    con.attr("enable_load_extension")(true);
    try {
        con.attr("load_extension")(own_library());
    } catch (...) {
        con.attr("enable_load_extension")(false);
        throw;
    }
    con.attr("enable_load_extension")(false);
}

}  // namespace pelvaro::db

// Entry point SQLite looks for when the module's library is loaded as an extension.
extern "C" PYBIND11_EXPORT int sqlite3_pelvaro_init(sqlite3* db, char** /*error*/, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_function_v2(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      &pelvaro::db::like, nullptr, nullptr, nullptr);
}
