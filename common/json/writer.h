#pragma once

#include <string>
#include <string_view>

#include "common/json/value.h"

namespace norvane::common::json {

struct WriteOptions {
  // Writes "/" as "\/" (the interface's command lines do).
  bool escape_solidus = false;
  // Writes every object's keys in ascending byte order, however the object holds them.
  bool sort_keys = false;
};

// Compact JSON text: no white space, strings with minimal escapes ("\"", "\\", \b \t \n \f \r,
// other control characters as lowercase \u00xx, everything else as its UTF-8 bytes), integers in
// decimal, floating point numbers by `append_double`.
void write(const Value& value, std::string& out, const WriteOptions& options = {});
std::string to_string(const Value& value, const WriteOptions& options = {});

// Indented JSON: two spaces a level, one entry a line, keys in ascending byte order, empty
// objects and arrays as {} and []; the values themselves as compact text writes them.
std::string pretty_json(const Value& value);

// Appends `text` as a JSON string, quotes included.
void append_string(std::string& out, std::string_view text, const WriteOptions& options = {});

// The shortest decimal form that reads back to the same double, always marked as floating point:
// an integral value keeps a fraction ("5.0"), magnitudes from 1e16 up and below 1e-5 use an
// exponent with its sign ("1e+20", "1.5e-7"). Non-finite values are written as null.
void append_double(std::string& out, double value);
// The same rules for the shortest form that reads back to the same 32-bit float.
void append_float(std::string& out, float value);
std::string format_double(double value);

}  // namespace norvane::common::json
