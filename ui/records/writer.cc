#include "ui/records/writer.h"

namespace norvane::ui {

void append_json(std::string& out, bool value) { out += value ? "true" : "false"; }
void append_json(std::string& out, std::int64_t value) { out += std::to_string(value); }
void append_json(std::string& out, std::uint64_t value) { out += std::to_string(value); }
void append_json(std::string& out, const std::string& value) {
  common::json::append_string(out, value, kActionText);
}

}  // namespace norvane::ui
