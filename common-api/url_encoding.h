#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvane::common_api::url {

// The URL Standard's percent-encode sets. Each set also holds every byte above 0x7E, so
// encoding a UTF-8 text byte by byte equals encoding its code points.
enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

inline bool in_encode_set(unsigned char byte, EncodeSet set) {
  if (byte < 0x20 || byte > 0x7E) return true;
  auto any_of = [byte](std::string_view chars) { return chars.find(static_cast<char>(byte)) != std::string_view::npos; };
  switch (set) {
    case EncodeSet::kC0Control: return false;
    case EncodeSet::kFragment: return any_of(" \"<>`");
    case EncodeSet::kQuery: return any_of(" \"#<>");
    case EncodeSet::kSpecialQuery: return any_of(" \"#<>'");
    case EncodeSet::kPath: return any_of(" \"#<>?^`{}");
    case EncodeSet::kUserinfo: return any_of(" \"#<>?^`{}/:;=@[\\]|");
  }
  return true;
}

inline void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (in_encode_set(byte, set)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

}  // namespace norvane::common_api::url
