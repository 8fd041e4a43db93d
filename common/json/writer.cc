#include "common/json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

namespace norvane::common::json {

namespace {

// Lays out shortest scientific digits ("d.ddde±x" from to_chars) by the rules of append_double.
void layout_number(std::string& out, std::string_view scientific) {
  auto e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  std::string_view exponent_text = scientific.substr(e + 1);
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  bool negative = !mantissa.empty() && mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  if (negative) out.push_back('-');
  if (exponent >= 16 || exponent < -5) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    out.append(std::to_string(std::abs(exponent)));
    return;
  }
  if (exponent < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
    return;
  }
  auto integer_digits = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= integer_digits) {
    out.append(digits);
    out.append(integer_digits - digits.size(), '0');
    out.append(".0");
  } else {
    out.append(digits, 0, integer_digits);
    out.push_back('.');
    out.append(digits, integer_digits);
  }
}

template <typename Float>
void append_floating(std::string& out, Float value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  if (value == 0) {
    out.append(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  layout_number(out, std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

void write_value(const Value& value, std::string& out, const WriteOptions& options) {
  switch (value.kind()) {
    case Kind::null: out.append("null"); return;
    case Kind::boolean: out.append(value.as_bool() ? "true" : "false"); return;
    case Kind::unsigned_integer: {
      char buffer[24];
      auto r = std::to_chars(buffer, buffer + sizeof buffer, value.as_unsigned());
      out.append(buffer, r.ptr);
      return;
    }
    case Kind::negative_integer: {
      char buffer[24];
      auto r = std::to_chars(buffer, buffer + sizeof buffer, value.as_negative());
      out.append(buffer, r.ptr);
      return;
    }
    case Kind::floating: append_double(out, value.as_double()); return;
    case Kind::string: append_string(out, value.as_string(), options); return;
    case Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const Value& element : value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(element, out, options);
      }
      out.push_back(']');
      return;
    }
    case Kind::object: {
      const Object& object = value.as_object();
      out.push_back('{');
      auto write_member = [&](const Member& m, bool first) {
        if (!first) out.push_back(',');
        append_string(out, m.key, options);
        out.push_back(':');
        write_value(m.value, out, options);
      };
      if (options.sort_keys && !object.sorted()) {
        Object copy = object;
        copy.sort();
        bool first = true;
        for (const Member& m : copy) {
          write_member(m, first);
          first = false;
        }
      } else {
        bool first = true;
        for (const Member& m : object) {
          write_member(m, first);
          first = false;
        }
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void append_string(std::string& out, std::string_view text, const WriteOptions& options) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run_start = 0;
  auto flush = [&](std::size_t end) { out.append(text.data() + run_start, end - run_start); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    const char* escape = nullptr;
    switch (c) {
      case '"': escape = "\\\""; break;
      case '\\': escape = "\\\\"; break;
      case '\b': escape = "\\b"; break;
      case '\t': escape = "\\t"; break;
      case '\n': escape = "\\n"; break;
      case '\f': escape = "\\f"; break;
      case '\r': escape = "\\r"; break;
      case '/':
        if (options.escape_solidus) escape = "\\/";
        break;
      default: break;
    }
    if (escape == nullptr && c >= 0x20) continue;
    flush(i);
    run_start = i + 1;
    if (escape != nullptr) {
      out.append(escape);
    } else {
      char u[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xf]};
      out.append(u, 6);
    }
  }
  flush(text.size());
  out.push_back('"');
}

namespace {

void write_pretty(const Value& value, std::string& out, int depth) {
  auto indent = [&](int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); };
  if (const Object* object = value.if_object()) {
    if (object->empty()) {
      out += "{}";
      return;
    }
    Object keys = *object;
    keys.sort();
    out += "{\n";
    bool first = true;
    for (const auto& member : keys) {
      if (!first) out += ",\n";
      first = false;
      indent(depth + 1);
      append_string(out, member.key);
      out += ": ";
      write_pretty(member.value, out, depth + 1);
    }
    out += '\n';
    indent(depth);
    out += '}';
    return;
  }
  if (const Array* array = value.if_array()) {
    if (array->empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < array->size(); ++i) {
      if (i > 0) out += ",\n";
      indent(depth + 1);
      write_pretty((*array)[i], out, depth + 1);
    }
    out += '\n';
    indent(depth);
    out += ']';
    return;
  }
  write_value(value, out, {});
}

}  // namespace

std::string pretty_json(const Value& value) {
  std::string out;
  write_pretty(value, out, 0);
  return out;
}

void append_double(std::string& out, double value) { append_floating(out, value); }
void append_float(std::string& out, float value) { append_floating(out, value); }

std::string format_double(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

void write(const Value& value, std::string& out, const WriteOptions& options) {
  write_value(value, out, options);
}

std::string to_string(const Value& value, const WriteOptions& options) {
  std::string out;
  write_value(value, out, options);
  return out;
}

}  // namespace norvane::common::json
