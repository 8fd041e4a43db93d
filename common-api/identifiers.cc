#include "common-api/identifiers.h"

#include <cstdint>

namespace norvane::common_api {
namespace {

bool is_lower_hex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

bool contains_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    if (byte == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<std::uint8_t>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool is_valid_chat_id(std::string_view text) {
  if (text.empty() || text == "." || text == "..") return false;
  return text.find_first_of("/\\") == std::string_view::npos && !contains_control_character(text);
}

namespace identifier_tags {

bool Message::valid(std::string_view text) {
  return text.size() == 68 && text.substr(0, 4) == "msg_" && is_lower_hex(text.substr(4));
}

bool Content::valid(std::string_view text) { return text.size() == 64 && is_lower_hex(text); }

}  // namespace identifier_tags
}  // namespace norvane::common_api
