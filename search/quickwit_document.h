#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/codec/codec.h"
#include "common/json/value.h"
#include "common/result.h"

namespace norvane::search {

// The indexed record of one message or chunk, as stored in the local search index and read back
// from search hits.
struct QuickwitDocument {
  std::optional<std::string> project_id;
  std::string message_id;
  std::string text;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  std::string kind;
  std::string role;
  std::string raw_object_key;
  std::uint64_t raw_byte_start = 0;
  std::uint64_t raw_byte_end = 0;
  std::optional<std::string> parent_chat_id;
  std::optional<std::string> agent_path;
  std::optional<std::string> agent_nickname;

  friend bool operator==(const QuickwitDocument&, const QuickwitDocument&) = default;
};

// A hit: keys that are not fields are ignored, a repeated key or a missing required key fails, an
// optional key that is null or absent gives no value. Written compactly in field order with absent
// optional fields left out; these exact bytes are both hashed into the document plan and sent for
// ingestion.
constexpr auto codec_schema(common::codec::Type<QuickwitDocument>) {
  namespace c = common::codec;
  using D = QuickwitDocument;
  return c::record<D>("struct QuickwitDocument", c::open, c::omitted_when_none("project_id", &D::project_id),
                      c::required("message_id", &D::message_id), c::required("text", &D::text),
                      c::required("timestamp", &D::timestamp), c::required("kind", &D::kind),
                      c::required("role", &D::role), c::required("raw_object_key", &D::raw_object_key),
                      c::required("raw_byte_start", &D::raw_byte_start),
                      c::required("raw_byte_end", &D::raw_byte_end),
                      c::omitted_when_none("parent_chat_id", &D::parent_chat_id),
                      c::omitted_when_none("agent_path", &D::agent_path),
                      c::omitted_when_none("agent_nickname", &D::agent_nickname))
      .objects_only();
}

Result<QuickwitDocument> read_quickwit_document(const common::json::Value& value);

void append_quickwit_document_json(std::string& out, const QuickwitDocument& document);
std::string quickwit_document_json(const QuickwitDocument& document);

}  // namespace norvane::search
