#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "common/codec/separate_codec.h"

// The payload of a "realtime_item" line: an event of a realtime session. Tagged by "type"; every
// kind is closed and all its keys are required.
namespace norvane::common::codex {

namespace bem_item_presentation {
struct WholeItem {
  friend bool operator==(const WholeItem&, const WholeItem&) = default;
};
struct InlineMarkdown {
  friend bool operator==(const InlineMarkdown&, const InlineMarkdown&) = default;
};
}  // namespace bem_item_presentation

// How a promoted item is presented: {"type": "whole_item"} or {"type": "inline_markdown"}.
struct BemItemPresentation : std::variant<bem_item_presentation::WholeItem, bem_item_presentation::InlineMarkdown> {
  using variant::variant;
};

namespace realtime_item {
struct RealtimeSessionStarted {
  std::string id;
  std::string realtime_session_id;
  friend bool operator==(const RealtimeSessionStarted&, const RealtimeSessionStarted&) = default;
};
struct TranscriptSegment {
  std::string id;
  std::string realtime_session_id;
  std::string role;
  std::string text;
  friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;
};
struct RealtimeSessionClosed {
  std::string id;
  std::string realtime_session_id;
  std::string outcome;
  friend bool operator==(const RealtimeSessionClosed&, const RealtimeSessionClosed&) = default;
};
struct BemItemPromoted {
  std::string id;
  std::string realtime_session_id;
  std::string turn_id;
  std::string item_id;
  BemItemPresentation presentation;
  friend bool operator==(const BemItemPromoted&, const BemItemPromoted&) = default;
};
}  // namespace realtime_item

inline constexpr std::string_view kRealtimeItemTags[] = {
    "realtime_session_started", "transcript_segment", "realtime_session_closed", "bem_item_promoted"};

// The kinds in the order of kRealtimeItemTags.
struct RealtimeItem : std::variant<realtime_item::RealtimeSessionStarted, realtime_item::TranscriptSegment,
                                   realtime_item::RealtimeSessionClosed, realtime_item::BemItemPromoted> {
  using variant::variant;

  std::string_view tag() const { return kRealtimeItemTags[index()]; }
};

}  // namespace norvane::common::codex

namespace norvane::common::codec {

template <>
struct Codec<codex::RealtimeItem> : SeparateCodec<codex::RealtimeItem> {};
extern template struct SeparateCodec<codex::RealtimeItem>;

}  // namespace norvane::common::codec
