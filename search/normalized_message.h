#pragma once

#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common-api/project_id.h"
#include "common/parser/agent_chat.h"
#include "common/parser/parsed_message.h"
#include "common/parser/source_kind.h"
#include "common/result.h"

namespace norvane::search {

// The most UTF-8 bytes of text one indexed document holds.
inline constexpr std::size_t kMessageChunkBytes = 65'536;

// One message, or one chunk of a long message, ready to become an index document. The chunks of
// a message share everything but `message_id` and `text`: each points at the whole record line.
struct NormalizedMessage {
  std::string message_id;  // "msg_" + 64 hex digits; the chunk id for a message of several chunks
  std::string source_id;
  std::string record_hash;  // "blake3:" + 64 hex digits of the record's line
  std::string text;
  std::string role;
  std::int64_t timestamp = 0;  // milliseconds since the Unix epoch
  std::uint64_t raw_byte_start = 0;
  std::uint64_t raw_byte_end = 0;

  friend bool operator==(const NormalizedMessage&, const NormalizedMessage&) = default;
};

// The message id depends only on owner, source and the record (its own id and line digest), so
// the same record read again, in any revision or file, gets the same id.
std::string message_id(const boost::uuids::uuid& owner, common::parser::SourceKind source,
                       std::string_view source_id, std::string_view record_hash);
std::string chunk_id(std::string_view message_id, std::uint64_t chunk_index);

NormalizedMessage normalize(const boost::uuids::uuid& owner, common::parser::SourceKind source,
                            common::parser::ParsedMessage message);

// Empty text gives nothing; text over the chunk size is cut at line feeds or character
// boundaries, and every chunk then carries its own chunk id.
std::vector<NormalizedMessage> chunk_normalized_message(NormalizedMessage message);

// The chat's messages in record order, each replaced by its chunks.
Result<std::vector<NormalizedMessage>> normalize_messages(const boost::uuids::uuid& owner,
                                                          common::parser::SourceKind source,
                                                          common::parser::ParsedChat chat);

// The repository a Codex chat records in its session metadata; none for Claude Code chats.
Result<std::optional<common_api::ProjectId>> recorded_project_id(const common::parser::ParsedChat& chat);

}  // namespace norvane::search
