#include "common-api/chat_path.h"

namespace norvane::common_api {
namespace {

// Every byte but ASCII letters, digits and "-._~" becomes "%XX", so a chat id is always one
// path segment whatever it holds.
std::string encode_segment(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                      byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string chat_restore_path(SourceKind source, const ChatId& chat_id) {
  std::string path = history_chat_path(source, chat_id);
  path.insert(0, "/chats");
  path.append("/restore");
  return path;
}

std::string history_chat_path(SourceKind source, const ChatId& chat_id) {
  std::string path = "/";
  path.append(to_string(source));
  path.append("/");
  path.append(encode_segment(chat_id.str()));
  return path;
}

}  // namespace norvane::common_api
