// Keeping the text of the host configuration file out of the errors raised
// while it is read.
//
// The file holds the login password, and a failed reading can show any part
// of it: the INI parser puts the offending line into its errors
// (MissingSectionHeaderError, ParsingError) and a section or key name into
// others, a decoding error holds the bytes it was decoding (the whole of a
// small file), and the traceback of any of them reaches the parser's frames,
// whose locals hold the lines read so far and the open file. Looking for the
// password line in all that misses the forms an editor may give it (a
// byte-order mark or a no-break space before the key, a wide space after it, a
// UTF-16 file), so nothing of the file is let through instead: the error is
// raised anew, of the same type, its arguments and attributes rebuilt from what
// does not come from the file's text (the path, line numbers, positions, the
// decoder's reason, the section and key names the module itself uses), with no
// traceback into the parser and no chained error; the parser's frames are
// cleared, and a note names the file and says what it must be.
#include <cctype>
#include <string>

#include "database/connection.hpp"
#include "ground/python.hpp"

namespace pelvaro::db {

namespace {

// A section or key name the module gives itself: showing it shows nothing of
// what the file's author wrote.
bool own_name(py::handle name) {
    if (!py::isinstance<py::str>(name)) return false;
    for (const char* own : {"DEFAULT", "host", kUserKey, kPasswordKey})
        if (name.equal(py::str(own))) return true;
    return false;
}

py::object name_shown(py::handle name) {
    return own_name(name) ? py::reinterpret_borrow<py::object>(name) : py::str("");
}

// A value of an error that is not the file's text: a number, None, the path;
// texts and byte strings become empty, anything else None.
py::object safe_value(py::handle value, py::handle path) {
    if (value.is_none() || PyBool_Check(value.ptr()) || PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()))
        return py::reinterpret_borrow<py::object>(value);
    if (py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value)) {
        if (value.equal(path)) return py::reinterpret_borrow<py::object>(value);
        return py::isinstance<py::str>(value) ? py::object(py::str("")) : py::object(py::bytes(""));
    }
    return py::none();
}

bool is_instance(py::handle error, const char* configparser_type) {
    return py::isinstance(error, module_attr("configparser").attr(configparser_type));
}

// The positions of the first undecodable bytes in the whole file, rather than
// in the chunk the reader was decoding; false when the file now decodes (it
// changed since) or cannot be read again.
bool file_positions(py::handle path, py::handle encoding, py::object& start, py::object& end) {
    try {
        py::object file = builtin("open")(path, "rb");
        py::object data;
        try {
            data = file.attr("read")();
        } catch (py::error_already_set&) {
            file.attr("close")();
            throw;
        }
        file.attr("close")();
        data.attr("decode")(encoding);
    } catch (py::error_already_set& again) {
        if (!again.matches(PyExc_UnicodeDecodeError)) return false;
        start = again.value().attr("start");
        end = again.value().attr("end");
        return true;
    }
    return false;
}

// A decoding error: the encoding, the reason and the positions in the file,
// over no bytes at all.
py::object decode_error(const py::object& error, py::handle path) {
    py::object encoding = error.attr("encoding");
    py::object start = error.attr("start"), end = error.attr("end");
    file_positions(path, encoding, start, end);
    return py::type::of(error)(encoding, py::bytes(""), start, end, error.attr("reason"));
}

// An error of the INI parser, made by its own constructor from the path, the
// line numbers and the names the module uses; none for a type it does not make
// while reading.
py::object parser_error(const py::object& error, py::handle path) {
    py::object type = py::type::of(error);
    if (is_instance(error, "MissingSectionHeaderError")) return type(path, error.attr("lineno"), "");
    if (is_instance(error, "ParsingError")) {
        py::object copy = type(path);
        for (py::handle entry : error.attr("errors")) copy.attr("append")(safe_value(entry[py::int_(0)], path), "");
        return copy;
    }
    if (is_instance(error, "DuplicateOptionError"))
        return type(name_shown(error.attr("section")), name_shown(error.attr("option")), path,
                    error.attr("lineno"));
    if (is_instance(error, "DuplicateSectionError"))
        return type(name_shown(error.attr("section")), path, error.attr("lineno"));
    return py::none();
}

// Any other error: its type, made without running its initialiser, with the
// safe values of its arguments and attributes.
py::object other_error(const py::object& error, py::handle path) {
    py::object type = py::type::of(error);
    py::list values;
    for (py::handle value : error.attr("args")) values.append(safe_value(value, path));
    py::tuple args(values);
    py::object copy;
    try {
        copy = type.attr("__new__")(type, *args);
    } catch (py::error_already_set&) {
        copy = type.attr("__new__")(type);
    }
    copy.attr("args") = args;
    if (py::hasattr(error, "__dict__"))
        for (auto item : py::reinterpret_borrow<py::dict>(error.attr("__dict__")))
            if (!item.first.equal(py::str("__notes__")))  // notes of its own may quote the file
                py::setattr(copy, item.first, safe_value(item.second, path));
    return copy;
}

py::object rebuilt(const py::object& error, py::handle path) {
    try {
        if (py::isinstance(error, builtin("UnicodeDecodeError"))) return decode_error(error, path);
        if (is_instance(error, "Error")) {
            py::object copy = parser_error(error, path);
            if (!copy.is_none()) return copy;
        }
    } catch (py::error_already_set&) {  // a subclass with a constructor of its own: rebuilt as any other
    }
    return other_error(error, path);
}

// Clears the frames of a traceback that has finished running: the parser's
// locals go at once, not when the collector finds the cycle between an error
// and the frame that holds it.
void clear_frames(py::handle traceback) {
    for (py::object tb = py::reinterpret_borrow<py::object>(traceback); !tb.is_none(); tb = tb.attr("tb_next")) {
        try {
            tb.attr("tb_frame").attr("clear")();
        } catch (py::error_already_set&) {  // a frame still running is not the parser's
        }
    }
}

// "UTF-8 without a byte-order mark", or the name of another default encoding.
std::string encoding_named() {
    const std::string name = py::str(py::module_::import("locale").attr("getpreferredencoding")(false));
    std::string plain;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c))) plain += static_cast<char>(std::tolower(c));
    return plain == "utf8" ? "UTF-8 without a byte-order mark" : name;
}

}  // namespace

void forget_reading(py::error_already_set& error, py::handle parser) {
    if (error.trace()) clear_frames(error.trace());
    if (error.value()) clear_frames(error.value().attr("__traceback__"));
    try {  // the sections and keys read before the error
        for (py::handle name : parser.attr("sections")()) parser.attr("remove_section")(name);
        parser.attr("defaults")().attr("clear")();
    } catch (py::error_already_set&) {  // a parser that cannot be emptied is left to the collector
    }
}

void raise_without_file_text(py::error_already_set& error, py::handle file, py::handle parser) {
    forget_reading(error, parser);
    // The path as the parser names its source.
    py::object path = py::reinterpret_borrow<py::object>(file);
    try {
        path = module_attr("os").attr("fspath")(file);
    } catch (py::error_already_set&) {
    }
    py::object copy = rebuilt(error.value(), path);
    copy.attr("__traceback__") = py::none();
    copy.attr("__context__") = py::none();
    copy.attr("__cause__") = py::none();
    add_note(copy, "the host configuration file " + py::str(path).cast<std::string>() +
                       " could not be read: it must be plain text in the default encoding (" + encoding_named() +
                       ") and follow the INI rules; no text of the file is shown, as it may hold the password");
    raise_error(copy);
}

}  // namespace pelvaro::db
