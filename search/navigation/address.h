#pragma once

#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <string>
#include <string_view>

#include "common-api/identifiers.h"
#include "common/json/value.h"
#include "common/parser/source_kind.h"
#include "common/result.h"

namespace norvane::search::navigation {

inline constexpr std::size_t kMaxPathBytes = 4'096;

// A parsed history path "/source/chat/chunk[#pointer]": one indexed unit of one chat, optionally
// narrowed to a JSON value inside the record that holds it.
struct Address {
  common::parser::SourceKind source{};
  common_api::ChatId chat_id;
  common_api::MessageId chunk;
  std::string pointer;  // the JSON Pointer after "#", still escaped; empty for the unit itself

  static Result<Address> parse(std::string_view path);

  // "/source/encoded chat id/chunk", without the pointer.
  std::string base() const;
  // "/source/encoded chat id".
  std::string chat_path() const;
  // "{user}/sources/{source}/chats/{chat id}/": the start of every saved revision's key of the
  // chat, so it restricts a search to this chat of this user.
  std::string key_prefix(const boost::uuids::uuid& user) const;

  friend bool operator==(const Address&, const Address&) = default;
};

// The revision key prefix of a chat of a user; the chat id is written unencoded.
std::string chat_key_prefix(const boost::uuids::uuid& user, common::parser::SourceKind source,
                            const common_api::ChatId& chat_id);

// The source word and percent-encoded chat id of a path, checked as `Address::parse` checks them.
Result<common::parser::SourceKind> parse_source_piece(std::string_view piece);
Result<common_api::ChatId> parse_chat_piece(std::string_view piece);

// "~" as "~0", then "/" as "~1".
std::string escape_pointer_token(std::string_view key);
void append_pointer_token(std::string& out, std::string_view key);

// The value `pointer` names inside `root` (RFC 6901; array tokens are decimal indexes), or
// nullptr when there is none. The pointer's escapes must already have been checked.
const common::json::Value* resolve_pointer(const common::json::Value& root, std::string_view pointer);

}  // namespace norvane::search::navigation
