#include "search/navigation/address.h"

#include <boost/uuid/uuid_io.hpp>

#include <charconv>
#include <vector>

#include "common-api/chat_path.h"
#include "search/navigation/utf8_prefix.h"

namespace norvane::search::navigation {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become that byte; anything else, "+" and a lone "%" included,
// stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

Status check_pointer(std::string_view pointer) {
  if (pointer.empty()) return {};
  if (pointer.front() != '/') return fail("expected a JSON Pointer after #");
  for (std::size_t i = 0; i < pointer.size(); ++i) {
    if (pointer[i] != '~') continue;
    if (i + 1 >= pointer.size() || (pointer[i + 1] != '0' && pointer[i + 1] != '1')) {
      return fail("invalid JSON Pointer escape");
    }
  }
  return {};
}

std::string unescape_token(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size()) {
      out.push_back(token[i + 1] == '1' ? '/' : '~');
      ++i;
    } else {
      out.push_back(token[i]);
    }
  }
  return out;
}

}  // namespace

Result<common::parser::SourceKind> parse_source_piece(std::string_view piece) {
  auto source = common::parser::parse_source_kind(piece);
  if (!source) return Unexpected(source.error().to_error());
  return *source;
}

Result<common_api::ChatId> parse_chat_piece(std::string_view piece) {
  std::string decoded = percent_decode(piece);
  if (auto fault = find_utf8_fault(decoded)) return Unexpected(utf8_error(*fault));
  auto chat = common_api::ChatId::from_str(decoded);
  if (!chat) return fail(std::string(chat.error().message()));
  return std::move(chat).value();
}

Result<Address> Address::parse(std::string_view path) {
  if (path.size() > kMaxPathBytes) return fail("history path is too long");
  std::string_view base = path;
  std::string_view pointer;
  if (std::size_t hash = path.find('#'); hash != std::string_view::npos) {
    base = path.substr(0, hash);
    pointer = path.substr(hash + 1);
  }
  const auto pieces = split(base, '/');
  if (pieces.size() != 4 || !pieces[0].empty()) return fail("expected /source/chat/chunk");
  Address address;
  address.source = NORVANE_TRY(parse_source_piece(pieces[1]));
  address.chat_id = NORVANE_TRY(parse_chat_piece(pieces[2]));
  NORVANE_CHECK(check_pointer(pointer));
  auto chunk = common_api::MessageId::from_str(pieces[3]);
  if (!chunk) return fail(std::string(chunk.error().message()));
  address.chunk = std::move(chunk).value();
  address.pointer = std::string(pointer);
  return address;
}

std::string Address::chat_path() const { return common_api::history_chat_path(source, chat_id); }

std::string Address::base() const {
  std::string path = chat_path();
  path += '/';
  path += chunk.str();
  return path;
}

std::string Address::key_prefix(const boost::uuids::uuid& user) const { return chat_key_prefix(user, source, chat_id); }

std::string chat_key_prefix(const boost::uuids::uuid& user, common::parser::SourceKind source,
                            const common_api::ChatId& chat_id) {
  std::string prefix = boost::uuids::to_string(user);
  prefix += "/sources/";
  prefix += common::parser::to_string(source);
  prefix += "/chats/";
  prefix += chat_id.str();
  prefix += '/';
  return prefix;
}

void append_pointer_token(std::string& out, std::string_view key) {
  for (char c : key) {
    if (c == '~') out += "~0";
    else if (c == '/') out += "~1";
    else out.push_back(c);
  }
}

std::string escape_pointer_token(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  append_pointer_token(out, key);
  return out;
}

const common::json::Value* resolve_pointer(const common::json::Value& root, std::string_view pointer) {
  const common::json::Value* at = &root;
  if (pointer.empty()) return at;
  if (pointer.front() != '/') return nullptr;
  for (std::string_view token : split(pointer.substr(1), '/')) {
    if (const auto* object = at->if_object()) {
      at = object->find(unescape_token(token));
    } else if (const auto* array = at->if_array()) {
      // A decimal index without leading zeros; "-" names no element.
      if (token.empty() || (token.size() > 1 && token.front() == '0')) return nullptr;
      std::size_t index = 0;
      auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
      if (error != std::errc() || end != token.data() + token.size() || index >= array->size()) return nullptr;
      at = &(*array)[index];
    } else {
      return nullptr;
    }
    if (at == nullptr) return nullptr;
  }
  return at;
}

}  // namespace norvane::search::navigation
