#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Percent escapes decoded; with `plus_is_space`, "+" is a space too (form encoding). A "%" not
// followed by two hex digits stays as it is.
inline std::string percent_decode(std::string_view text, bool plus_is_space = false) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else if (plus_is_space && text[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The name-value pairs of an application/x-www-form-urlencoded text (a query without "?"), in
// order and decoded; empty pieces between "&" are skipped, a piece without "=" has an empty value.
inline std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!text.empty()) {
    auto amp = text.find('&');
    std::string_view piece = text.substr(0, amp);
    if (!piece.empty()) {
      auto eq = piece.find('=');
      pairs.emplace_back(percent_decode(piece.substr(0, eq), true),
                         eq == std::string_view::npos ? std::string() : percent_decode(piece.substr(eq + 1), true));
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return pairs;
}

}  // namespace norvane::common_api::url
