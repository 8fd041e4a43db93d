#pragma once

#include <string>
#include <string_view>

#include "common/codec/value_codecs.h"
#include "common/result.h"

namespace norvane::common_api {

// The identifier errors carry no data: each has one fixed message and a debug name.
struct InvalidChatId {
  static constexpr std::string_view message() { return "chat_id is not a valid object-key component"; }
  static constexpr std::string_view debug_name() { return "InvalidChatId"; }
  friend bool operator==(InvalidChatId, InvalidChatId) { return true; }
};

struct InvalidMessageId {
  static constexpr std::string_view message() { return "invalid message ID"; }
  static constexpr std::string_view debug_name() { return "InvalidMessageId"; }
  friend bool operator==(InvalidMessageId, InvalidMessageId) { return true; }
};

struct InvalidContentHash {
  static constexpr std::string_view message() { return "invalid BLAKE3 content hash"; }
  static constexpr std::string_view debug_name() { return "InvalidContentHash"; }
  friend bool operator==(InvalidContentHash, InvalidContentHash) { return true; }
};

// True when `text` holds a C0 or C1 control character (U+0000..U+001F, U+007F..U+009F).
bool contains_control_character(std::string_view text);

// True when `text` may be a chat or revision id: one safe object-storage key component
// (not empty, not "." or "..", no slash or backslash, no C0 or C1 control character).
bool is_valid_chat_id(std::string_view text);

// Identifiers are validated once, where they enter, and keep their text byte for byte.
// Tag makes each a distinct type even where two share a rule.
template <typename Tag>
class Identifier {
 public:
  using Error = typename Tag::Error;

  static Result<Identifier, Error> from_str(std::string_view text) {
    if (!Tag::valid(text)) return Unexpected(Error{});
    return Identifier(std::string(text));
  }

  // Empty and invalid: only a place for a reader to fill.
  Identifier() = default;

  const std::string& str() const { return text_; }

  friend bool operator==(const Identifier&, const Identifier&) = default;
  friend auto operator<=>(const Identifier&, const Identifier&) = default;

 private:
  explicit Identifier(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

namespace identifier_tags {
struct Chat {
  using Error = InvalidChatId;
  static bool valid(std::string_view text) { return is_valid_chat_id(text); }
};
struct Revision {
  using Error = InvalidChatId;
  static bool valid(std::string_view text) { return is_valid_chat_id(text); }
};
struct Message {
  using Error = InvalidMessageId;
  static bool valid(std::string_view text);
};
struct Content {
  using Error = InvalidContentHash;
  static bool valid(std::string_view text);
};
}  // namespace identifier_tags

// A chat; also one component of its object keys in online storage.
using ChatId = Identifier<identifier_tags::Chat>;
// One saved revision of a chat; same rule as ChatId but never interchangeable with it.
using RevisionId = Identifier<identifier_tags::Revision>;
// "msg_" and 64 lowercase hexadecimal digits.
using MessageId = Identifier<identifier_tags::Message>;
// 64 lowercase hexadecimal digits: the BLAKE3 digest of a chat file's bytes.
using ContentHash = Identifier<identifier_tags::Content>;

}  // namespace norvane::common_api

namespace norvane::common::codec {

// A JSON string checked by the identifier's rule; a broken rule fails the read with its message.
template <typename Tag>
struct Codec<common_api::Identifier<Tag>> {
  using Id = common_api::Identifier<Tag>;
  static Status read(const Value& v, Id& out, Context) {
    const std::string* text = v.if_string();
    if (text == nullptr) return fail_with(json::invalid_type(v, "a string"));
    auto id = Id::from_str(*text);
    if (!id.ok()) return fail_with(Error(std::string(id.error().message())));
    out = std::move(id).value();
    return {};
  }
  static Value write(const Id& id) { return Value(id.str()); }
  static bool matches(const Id& id, const Value& v) {
    const std::string* text = v.if_string();
    return text != nullptr && *text == id.str();
  }
};

}  // namespace norvane::common::codec
