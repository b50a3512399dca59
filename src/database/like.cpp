#include "database/like.hpp"

#include <string>
#include <utility>
#include <vector>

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

// sqlite calls like(pattern, value) for `value LIKE pattern`.
py::object like(py::object pattern, py::object value) {
    if (pattern.is_none() || value.is_none()) return py::none();
    const Text p = py::str(pattern).attr("lower")().cast<Text>();
    const Text s = py::str(value).attr("lower")().cast<Text>();
    return py::bool_(matches(tokens(p), s));
}

}  // namespace

void install_server_like(py::handle con) {
    con.attr("create_function")("like", 2, py::cpp_function(&like), py::arg("deterministic") = true);
}

}  // namespace pelvaro::db
