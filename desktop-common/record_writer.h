#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/writer.h"

namespace norvane::desktop::record {

// Writes one compact JSON object key by key, in the order the caller declares them.
class ObjectWriter {
 public:
  explicit ObjectWriter(std::string& out) : out_(out) { out_.push_back('{'); }

  // Writes the key and leaves the value to the caller.
  std::string& key(std::string_view name) {
    if (!first_) out_.push_back(',');
    first_ = false;
    common::json::append_string(out_, name);
    out_.push_back(':');
    return out_;
  }
  void text(std::string_view name, std::string_view value) { common::json::append_string(key(name), value); }
  void u64(std::string_view name, std::uint64_t value) { append_u64(key(name), value); }
  void boolean(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }
  void null(std::string_view name) { key(name) += "null"; }
  void optional_text(std::string_view name, const std::optional<std::string>& value) {
    if (value) {
      text(name, *value);
    } else {
      null(name);
    }
  }
  void end() { out_.push_back('}'); }

  static void append_u64(std::string& out, std::uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
  }

 private:
  std::string& out_;
  bool first_ = true;
};

}  // namespace norvane::desktop::record
