#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <optional>
#include <string_view>
#include <variant>

#include "common/codec/codec.h"
#include "common/codex/compacted.h"
#include "common/codex/realtime_item.h"
#include "common/codex/response_item.h"
#include "common/codex/session_meta.h"
#include "common/codex/token_usage_record.h"
#include "common/codex/turn_context.h"
#include "common/codex/world_state.h"
#include "common/parse_error.h"
#include "common/result.h"
#include "common/timestamp.h"

// One line of a Codex chat file: a timestamp, an optional ordinal and metadata, and one item
// tagged by "type" with its record under "payload".
namespace norvane::common::codex {

struct RecordMetadata {
  bool client_authored = false;
  std::uint64_t fallback_token_limit_override = 0;
  friend bool operator==(const RecordMetadata&, const RecordMetadata&) = default;
};
constexpr auto codec_schema(codec::Type<RecordMetadata>) {
  using R = RecordMetadata;
  return codec::record<R>("struct RecordMetadata", codec::closed,
                          codec::required("client_authored", &R::client_authored),
                          codec::required("fallback_token_limit_override", &R::fallback_token_limit_override));
}

// The payload of "inter_agent_communication_metadata".
struct InterAgentCommunicationMetadata {
  bool trigger_turn = false;
  friend bool operator==(const InterAgentCommunicationMetadata&, const InterAgentCommunicationMetadata&) = default;
};
constexpr auto codec_schema(codec::Type<InterAgentCommunicationMetadata>) {
  using R = InterAgentCommunicationMetadata;
  return codec::record<R>("struct variant CodexItem::InterAgentCommunicationMetadata", codec::open,
                          codec::required("trigger_turn", &R::trigger_turn))
      .objects_only();
}

// The item tags, in declaration order (also the order of the "unknown variant" list).
inline constexpr std::string_view kCodexItemTags[] = {
    "session_meta", "event_msg", "response_item", "turn_context", "world_state",
    "compacted", "token_usage_record", "inter_agent_communication_metadata", "realtime_item",
};

// One alternative per tag, in the order of kCodexItemTags; a payload that is not modelled yet
// holds its place as codec::Unmodelled and fails as an unknown variant. Payloads are boxed, so
// that a record of a chat costs little memory whatever its kind; the one-flag payload is not.
struct CodexItem : std::variant<std::unique_ptr<SessionMeta>,       // session_meta
                                codec::Unmodelled<1>,               // event_msg
                                std::unique_ptr<ResponseItem>,      // response_item
                                std::unique_ptr<TurnContext>,       // turn_context
                                std::unique_ptr<WorldState>,        // world_state
                                std::unique_ptr<Compacted>,         // compacted
                                std::unique_ptr<TokenUsageRecord>,  // token_usage_record
                                InterAgentCommunicationMetadata,    // inter_agent_communication_metadata
                                std::unique_ptr<RealtimeItem>> {    // realtime_item
  using variant::variant;

  std::string_view tag() const { return kCodexItemTags[index()]; }

  // The payload if it is a T (SessionMeta, ResponseItem, ...), else nullptr.
  template <typename T>
  const T* payload() const {
    if constexpr (kHolds<std::unique_ptr<T>>) {
      const auto* boxed = std::get_if<std::unique_ptr<T>>(this);
      return boxed != nullptr ? boxed->get() : nullptr;
    } else {
      return std::get_if<T>(this);
    }
  }
  template <typename T>
  T* payload() {
    return const_cast<T*>(std::as_const(*this).template payload<T>());
  }

 private:
  template <typename T, typename... Ts>
  static constexpr bool holds(const std::variant<Ts...>*) {
    return (std::is_same_v<T, Ts> || ...);
  }
  template <typename T>
  static constexpr bool kHolds = holds<T>(static_cast<const variant*>(nullptr));
};

struct CodexRecord {
  Timestamp timestamp;
  std::optional<std::uint64_t> ordinal;
  std::optional<RecordMetadata> metadata;
  CodexItem item;
};

// Reads one non-empty line (without its line ending) into a record that writes back to exactly
// the line's JSON value; `line` is the 1-based line number, used only in errors.
Result<CodexRecord, ParseError> parse_record(std::uint64_t line, std::string_view text);

// The envelope's reader and writer, for records held elsewhere. The envelope is read by hand:
// its item is tagged adjacently ("type" beside "payload"), and its tag also reads from an object.
Status read_record(const json::Value& value, CodexRecord& out);
json::Value write_record(const CodexRecord& record);
bool record_matches(const CodexRecord& record, const json::Value& value);

// Removes images and opaque content from response items, for indexing; other records come back
// unchanged. A stripped record no longer equals its line.
CodexRecord strip_search_media(CodexRecord record);

}  // namespace norvane::common::codex
