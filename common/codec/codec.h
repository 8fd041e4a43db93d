#pragma once

// The record codec: every record is declared once, as a table, and read from a JSON value,
// written back into one and compared with the value it came from, all from that table.
//
// Declaring a record: a plain struct, and beside it (same namespace) a constexpr function
// `codec_schema(codec::Type<R>)` that returns its table. Rows are in writing order; each row is
// named by its write rule, which also fixes how it reads:
//
//   struct Tool {
//     std::string name;                        // required, always written
//     std::optional<std::uint32_t> timeout;    // absent or null read as none; none writes no key
//     std::optional<std::string> parent;       // absent or null read as none; none writes null
//     codec::ThreeState<json::Value> extra;    // absent, null and a value kept apart
//     bool cached = false;                     // presence marker: null or {} sets; set writes null
//     std::vector<std::string> tags;           // absent reads as empty; written when not empty
//     ToolKind kind{};                         // a described enumeration (below)
//   };
//   constexpr auto codec_schema(codec::Type<Tool>) {
//     return codec::record<Tool>("struct Tool", codec::closed,
//         codec::required("name", &Tool::name),
//         codec::omitted_when_none("timeout", &Tool::timeout),
//         codec::null_when_none("parent", &Tool::parent),
//         codec::three_states("extra", &Tool::extra),
//         codec::presence_marker("cached", &Tool::cached),
//         codec::omitted_when_empty("tags", &Tool::tags),
//         codec::required("kind", &Tool::kind));
//   }
//
// The first argument is how errors name the record ("struct Tool", or "struct variant
// Block::Text" for a variant of a tagged enumeration); `codec::closed` fails on an undeclared key,
// `codec::open` passes over it (the line then fails the round trip). A JSON array is read as the
// values in table order; `.objects_only()` refuses it, and `.optional_elements_may_be_missing()`
// lets it end before optional fields, which then read as absent. Value types come from the
// member: bool, std::uint8_t .. std::uint64_t, std::int32_t, std::int64_t, double, std::string,
// json::Value (any value), json::Object (an object with any keys), codec::Number (any number, kept
// in its kind), codec::EmptyArray, std::vector<T>, std::map<std::string, T, std::less<>>,
// std::unique_ptr<T>, and every described type. Another codec can be given first:
// `codec::required<MyCodec>("key", &R::member)`.
//
// Enumerations derive from std::variant (alternatives in declaration order) or are C++ enums:
//
//   enum class ToolKind { shell, edit };
//   constexpr auto codec_schema(codec::Type<ToolKind>) {
//     return codec::strings<ToolKind>({"shell", "edit"});
//   }
//   struct Block : std::variant<TextBlock, ImageBlock> { using variant::variant; };
//   constexpr auto codec_schema(codec::Type<Block>) {      // {"type": "text", ...its keys}
//     return codec::tagged<Block>("Block", "type", {"text", "image"});
//   }
//   struct Content : std::variant<std::string, std::vector<Block>> { using variant::variant; };
//   constexpr auto codec_schema(codec::Type<Content>) {    // forms tried in order
//     return codec::untagged<Content>("Content");
//   }
//
// A variant of a tagged enumeration is a record (or a std::unique_ptr to one, or a nested tagged
// enumeration); `codec::Unmodelled<I>` holds the place of a variant whose record is not modelled
// yet, and its tag then fails as an unknown variant. `.string_tags_only()` refuses integer tags.
//
// Using it: `codec::read<Tool>(value)`, `codec::write(tool)`, `codec::matches(tool, value)` (true
// when writing `tool` gives `value`, without building the written value). `codec::append_text`
// (text.h) writes compact JSON text in table order straight from the value.
//
// Reading visits an object's entries in the order the object holds them (byte order for agent
// lines), stops at the first fault, and reports missing required keys afterwards in table order.
// Objects read in document order (the program's own records) refuse a key given twice with
// "duplicate field `key`". Writing appends keys in table order.

#include <string_view>

#include "common/codec/enums.h"
#include "common/codec/record.h"
#include "common/codec/value_codecs.h"
#include "common/json/reader.h"

namespace norvane::common::codec {

template <typename T>
Status read_into(const Value& value, T& out, Context cx = {}) {
  return Codec<T>::read(value, out, cx);
}

template <typename T>
Result<T> read(const Value& value, Context cx = {}) {
  T out{};
  Status status = Codec<T>::read(value, out, cx);
  if (!status) return Unexpected(std::move(status).error());
  return out;
}

// One of the program's own records from its JSON text: keys kept in document order, so a key
// given twice is refused.
template <typename T>
Result<T> read_text(std::string_view text) {
  auto value = json::read(text, json::kOwnRecord);
  if (!value) return Unexpected(std::move(value).error());
  return read<T>(*value);
}

template <typename T>
Value write(const T& value) {
  return Codec<T>::write(value);
}

template <typename T>
bool matches(const T& value, const Value& json) {
  return Codec<T>::matches(value, json);
}

}  // namespace norvane::common::codec
