// Keeping the login password out of errors raised while the host configuration
// file is read.
//
// The INI parser puts the offending line into its errors (MissingSectionHeaderError,
// ParsingError), a decoding error holds the file's bytes, and the traceback of
// any of them reaches the parser's frames, whose locals hold the lines read so
// far. An error of a file that holds a password line is therefore raised anew:
// the same type, every text and byte string in its args and attributes with the
// password value replaced by "***", no traceback into the parser and no chained
// error.
#include <string>
#include <vector>

#include "database/connection.hpp"
#include "ground/python.hpp"

namespace pelvaro::db {

namespace {

constexpr const char* kMask = "***";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' || c == '\n'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// One line of the file that holds the password or a continuation of it.
struct SecretLine {
    size_t value_begin;  // offsets of the value in the file's bytes
    size_t value_end;
    std::string raw;     // the line without its line end
    std::string masked;  // the same line with the value replaced
};

// The lines of `data` whose key is the password key (in any case, with "=",
// ":" or nothing but blanks after it, as a careless edit may leave it) and the
// indented lines that continue such a value.
std::vector<SecretLine> secret_lines(const std::string& data) {
    const std::string key = kPasswordKey;
    std::vector<SecretLine> found;
    bool in_value = false;
    size_t value_indent = 0;
    for (size_t start = 0; start < data.size();) {
        size_t end = data.find_first_of("\r\n", start);
        if (end == std::string::npos) end = data.size();
        size_t next = end;
        if (next < data.size()) next += (data[next] == '\r' && next + 1 < data.size() && data[next + 1] == '\n') ? 2 : 1;
        const std::string line = data.substr(start, end - start);
        size_t indent = 0;
        while (indent < line.size() && is_blank(line[indent])) ++indent;
        size_t stop = line.size();
        while (stop > indent && is_blank(line[stop - 1])) --stop;
        size_t value = std::string::npos;
        if (indent == stop) {  // an empty line may lie inside a value
        } else if (in_value && indent > value_indent) {
            value = indent;
        } else {
            in_value = false;
            size_t k = 0;
            while (k < key.size() && indent + k < stop && lower(line[indent + k]) == key[k]) ++k;
            const size_t after = indent + k;
            if (k == key.size() && (after == stop || is_blank(line[after]) || line[after] == '=' || line[after] == ':')) {
                in_value = true;
                value_indent = indent;
                value = after;
                while (value < stop && is_blank(line[value])) ++value;
                if (value < stop && (line[value] == '=' || line[value] == ':')) ++value;
                while (value < stop && is_blank(line[value])) ++value;
            }
        }
        if (value != std::string::npos && value < stop)
            found.push_back({start + value, start + stop, line, line.substr(0, value) + kMask + line.substr(stop)});
        start = next;
    }
    return found;
}

// Replaces every occurrence of `from` in `s` with `to`.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    if (from.empty()) return s;
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

class Masker {
public:
    Masker(std::string data, py::object encoding) : data_(std::move(data)), lines_(secret_lines(data_)) {
        for (const SecretLine& line : lines_) {
            const std::string value = data_.substr(line.value_begin, line.value_end - line.value_begin);
            byte_pairs_.push_back({line.raw, line.masked});
            byte_values_.push_back(value);
            try {  // the text forms, as the parser saw them
                const auto text = [&encoding](const std::string& b) {
                    return py::bytes(b).attr("decode")(encoding).cast<std::string>();
                };
                const std::string raw = text(line.raw), masked = text(line.masked);
                for (const std::string& end : {std::string("\n"), std::string()})
                    text_pairs_.push_back({py::repr(py::str(raw + end)).cast<std::string>(),
                                           py::repr(py::str(masked + end)).cast<std::string>()});
                text_pairs_.push_back({raw, masked});
                text_values_.push_back(text(value));
            } catch (py::error_already_set&) {  // undecodable: never part of any text
            }
        }
    }

    bool any() const { return !lines_.empty(); }

    // A copy of `value` with the password masked in every text and byte string in it.
    py::object mask(py::handle value) const {
        if (py::isinstance<py::str>(value)) return py::str(mask_text(value.cast<std::string>()));
        if (py::isinstance<py::bytes>(value)) return py::bytes(mask_bytes(value.cast<std::string>()));
        if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
            py::list items;
            for (py::handle item : value) items.append(mask(item));
            if (py::isinstance<py::tuple>(value)) return py::tuple(items);
            return std::move(items);
        }
        if (py::isinstance<py::dict>(value)) {
            py::dict items;
            for (auto item : py::reinterpret_borrow<py::dict>(value)) items[item.first] = mask(item.second);
            return std::move(items);
        }
        return py::reinterpret_borrow<py::object>(value);
    }

    // The decoding error raised again on the masked file, its positions moved
    // with the text around them. The whole file is decoded once more so that
    // the positions are those of the file rather than of the chunk the reader
    // was decoding.
    py::object decode_error(const py::object& error) const {
        py::object encoding = error.attr("encoding");
        py::object reason = error.attr("reason");
        try {
            py::bytes(data_).attr("decode")(encoding);
        } catch (py::error_already_set& again) {
            if (again.matches(PyExc_UnicodeDecodeError)) {
                const size_t start = again.value().attr("start").cast<size_t>();
                const size_t end = again.value().attr("end").cast<size_t>();
                return make_decode_error(encoding, again.value().attr("reason"), start, end);
            }
        }
        // The file changed since: mask the chunk the reader had.
        const std::string object = error.attr("object").cast<std::string>();
        const std::string masked = mask_bytes(object);
        const size_t size = masked.size();
        const size_t start = std::min(error.attr("start").cast<size_t>(), size);
        const size_t end = std::min(error.attr("end").cast<size_t>(), size);
        return builtin("UnicodeDecodeError")(encoding, py::bytes(masked), start, end, reason);
    }

private:
    std::string mask_text(std::string s) const {
        for (const auto& [from, to] : text_pairs_) s = replace_all(s, from, to);
        for (const std::string& value : text_values_) s = replace_all(s, value, kMask);
        return s;
    }

    std::string mask_bytes(std::string s) const {
        for (const auto& [from, to] : byte_pairs_) s = replace_all(s, from, to);
        for (const std::string& value : byte_values_) s = replace_all(s, value, kMask);
        return s;
    }

    py::object make_decode_error(py::handle encoding, py::handle reason, size_t start, size_t end) const {
        std::string masked;
        size_t copied = 0;
        long shift = 0;  // change in length before the current position
        size_t new_start = start, new_end = end;
        const std::string mask = kMask;
        for (const SecretLine& line : lines_) {
            masked += data_.substr(copied, line.value_begin - copied) + mask;
            copied = line.value_end;
            const long base = static_cast<long>(line.value_begin) + shift;
            if (start >= line.value_begin && start < line.value_end) new_start = static_cast<size_t>(base);
            if (end > line.value_begin && end <= line.value_end) new_end = static_cast<size_t>(base) + mask.size();
            shift += static_cast<long>(mask.size()) - static_cast<long>(line.value_end - line.value_begin);
            if (start >= line.value_end) new_start = static_cast<size_t>(static_cast<long>(start) + shift);
            if (end > line.value_end) new_end = static_cast<size_t>(static_cast<long>(end) + shift);
        }
        masked += data_.substr(copied);
        return builtin("UnicodeDecodeError")(encoding, py::bytes(masked), new_start, new_end, reason);
    }

    std::string data_;
    std::vector<SecretLine> lines_;
    std::vector<std::pair<std::string, std::string>> byte_pairs_, text_pairs_;
    std::vector<std::string> byte_values_, text_values_;
};

// The file's bytes, or nothing when it cannot be read (again).
bool read_bytes(py::handle path, std::string& data) {
    try {
        py::object file = builtin("open")(path, "rb");
        py::object content;
        try {
            content = file.attr("read")();
        } catch (py::error_already_set&) {
            file.attr("close")();
            throw;
        }
        file.attr("close")();
        data = content.cast<std::string>();
        return true;
    } catch (py::error_already_set&) {
        return false;
    }
}

// A new error of the same type with masked args and attributes, made without
// running its initialiser again (which could only rebuild what is copied here).
py::object masked_copy(const Masker& masker, const py::object& error) {
    if (py::isinstance(error, builtin("UnicodeDecodeError")))
        return masker.decode_error(error);
    py::object type = py::type::of(error);
    py::tuple args = masker.mask(error.attr("args"));
    py::object copy = type.attr("__new__")(type, *args);
    copy.attr("args") = args;
    if (py::hasattr(error, "__dict__")) {
        py::dict attributes = masker.mask(error.attr("__dict__"));
        for (auto item : attributes) py::setattr(copy, item.first, item.second);
    }
    return copy;
}

}  // namespace

void raise_without_password(py::error_already_set& error, py::handle path) {
    std::string data;
    py::object encoding = py::module_::import("locale").attr("getpreferredencoding")(false);
    if (!read_bytes(path, data)) throw error;
    const Masker masker(std::move(data), encoding);
    if (!masker.any()) throw error;
    py::object copy = masked_copy(masker, error.value());
    copy.attr("__traceback__") = py::none();
    copy.attr("__context__") = py::none();
    copy.attr("__cause__") = py::none();
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(copy.ptr())), copy.ptr());
    throw py::error_already_set();
}

}  // namespace pelvaro::db
