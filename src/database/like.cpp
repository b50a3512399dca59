#include "database/like.hpp"

#include <string>

namespace pelvaro::db {

namespace {

using Text = std::u32string;

// Matches one bracketed set starting at p[i] == '['; sets `end` past its ']'.
// Returns false with end == i when the bracket is not closed (then it is literal).
bool set_contains(const Text& p, size_t i, char32_t c, size_t& end) {
    size_t k = i + 1;
    const bool negated = k < p.size() && p[k] == U'^';
    if (negated) ++k;
    bool found = false;
    const size_t first = k;
    for (; k < p.size() && (p[k] != U']' || k == first); ++k) {
        if (k + 2 < p.size() && p[k + 1] == U'-' && p[k + 2] != U']') {
            found = found || (p[k] <= c && c <= p[k + 2]);
            k += 2;
        } else {
            found = found || p[k] == c;
        }
    }
    if (k >= p.size()) {
        end = i;
        return false;
    }
    end = k + 1;
    return found != negated;
}

bool matches(const Text& p, size_t i, const Text& s, size_t j) {
    while (i < p.size()) {
        const char32_t token = p[i];
        if (token == U'%') {
            while (i < p.size() && p[i] == U'%') ++i;
            if (i == p.size()) return true;
            for (size_t k = j; k <= s.size(); ++k)
                if (matches(p, i, s, k)) return true;
            return false;
        }
        if (j == s.size()) return false;
        if (token == U'_') {
            ++i;
        } else if (token == U'[') {
            size_t end = i;
            const bool in_set = set_contains(p, i, s[j], end);
            if (end == i) {  // unclosed: a literal bracket
                if (s[j] != U'[') return false;
                ++i;
            } else {
                if (!in_set) return false;
                i = end;
            }
        } else {
            if (token != s[j]) return false;
            ++i;
        }
        ++j;
    }
    return j == s.size();
}

// sqlite calls like(pattern, value) for `value LIKE pattern`.
py::object like(py::object pattern, py::object value) {
    if (pattern.is_none() || value.is_none()) return py::none();
    const Text p = py::str(pattern).attr("lower")().cast<Text>();
    const Text s = py::str(value).attr("lower")().cast<Text>();
    return py::bool_(matches(p, 0, s, 0));
}

}  // namespace

void install_server_like(py::handle con) {
    con.attr("create_function")("like", 2, py::cpp_function(&like), py::arg("deterministic") = true);
}

}  // namespace pelvaro::db
