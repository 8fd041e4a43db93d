/*
 * Converts parsed JSON values into C++ scalars and strings, and parses one line of bytes into a
 * JSON tree. A Path is a chain of parent pointers that is turned into text only when an error is
 * built, so reading a value that succeeds formats nothing. Each read_value overload checks the
 * JSON kind and integer range before it writes its output. parse_line tries the bytes as they are,
 * and only on failure repairs the UTF-8 and tries again.
 */
#include "ui/records/reader.h"

#include <algorithm>
#include <boost/json/parse.hpp>
#include <limits>
#include <vector>

#include "common/unicode.h"

namespace norvane::ui {

namespace {

// Recurses to the root first, so segments come out root-first. For root → "chats" → element 3 →
// "project" the result is "chats[3].project". The root itself adds nothing.
void append_path(std::string& out, const Path& path) {
  if (path.parent == nullptr) return;
  append_path(out, *path.parent);
  if (path.key.empty()) {
    out += '[';
    out += std::to_string(path.index);
    out += ']';
    return;
  }
  // No dot before a key whose parent is the root, so the text never starts with ".".
  if (path.parent->parent != nullptr) out += '.';
  out += path.key;
}

}  // namespace

std::string path_text(const Path& path) {
  // A lone root still names a place, so top-level failures read "line: ...". Non-root paths never
  // contain "line".
  if (path.parent == nullptr) return "line";
  std::string out;
  append_path(out, path);
  return out;
}

Error read_error(const Path& path, std::string_view reason) {
  std::string message = path_text(path);
  message += ": ";
  message += reason;
  return Error(std::move(message));
}

std::ptrdiff_t text_index(std::span<const std::string_view> names, std::string_view text) {
  auto it = std::find(names.begin(), names.end(), text);
  return it == names.end() ? -1 : it - names.begin();
}

Status read_value(const bj::value& v, bool& out, const Path& path) {
  if (!v.is_bool()) return Unexpected(read_error(path, "expected a Bool"));
  out = v.get_bool();
  return {};
}

// Only int64 values pass; a JSON 1.0 is a double and fails as "expected an integer".
Status read_value(const bj::value& v, std::int64_t& out, const Path& path) {
  if (v.is_int64()) {
    out = v.get_int64();
    return {};
  }
  // The parser keeps integers above the signed range as unsigned.
  if (v.is_uint64()) return Unexpected(read_error(path, "integer out of range for Int"));
  return Unexpected(read_error(path, "expected an integer"));
}

Status read_value(const bj::value& v, std::uint64_t& out, const Path& path) {
  if (v.is_uint64()) {
    out = v.get_uint64();
    return {};
  }
  // The parser stores non-negative integers that fit the signed range as int64, so a JSON 5
  // arrives here and is accepted, while -1 is rejected.
  if (v.is_int64()) {
    if (v.get_int64() < 0) return Unexpected(read_error(path, "integer out of range for UInt64"));
    out = static_cast<std::uint64_t>(v.get_int64());
    return {};
  }
  return Unexpected(read_error(path, "expected an integer"));
}

// Any numeric kind is accepted. Integers above 2^53 may round when converted.
Status read_value(const bj::value& v, double& out, const Path& path) {
  if (v.is_double()) {
    out = v.get_double();
  } else if (v.is_int64()) {
    out = static_cast<double>(v.get_int64());
  } else if (v.is_uint64()) {
    out = static_cast<double>(v.get_uint64());
  } else {
    return Unexpected(read_error(path, "expected a number"));
  }
  return {};
}

Status read_value(const bj::value& v, std::string& out, const Path& path) {
  const bj::string* s = v.if_string();
  if (s == nullptr) return Unexpected(read_error(path, "expected a string"));
  // Copies by size, so embedded NUL bytes are kept.
  out.assign(s->data(), s->size());
  return {};
}

Result<bj::value> parse_line(std::string_view bytes, bj::storage_ptr storage) {
  boost::system::error_code ec;
  bj::value v = bj::parse(bytes, ec, storage);
  if (!ec) return v;
  // Repairing costs a copy of the line, so it is done only when the parse failed.
  if (std::optional<std::string> repaired = common::repair_utf8(bytes)) {
    // Cleared so that a failure here reports the repaired parse's own message. If no repair was
    // made, the first parse's error stands.
    ec.clear();
    v = bj::parse(*repaired, ec, storage);
    if (!ec) return v;
  }
  // The error names only the root and the parser's message, never the line's content.
  return Unexpected(read_error(Path{}, "not a JSON value (" + ec.message() + ")"));
}

}  // namespace norvane::ui
