/*
 * Holds the codec tables of the realtime item kinds and of their presentation field, kept out of
 * the header so that only this unit compiles them. Each kind is a closed record whose keys are all
 * required. The tagged tables pick a kind by "type" through tag lists in alternative order. The
 * explicit instantiation at the end builds SeparateCodec for RealtimeItem once, matching the
 * extern template in the header.
 */
#include "common/codex/realtime_item.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::codex {

namespace bem_item_presentation {
constexpr auto codec_schema(codec::Type<WholeItem>) {
  // No fields: the "type" key read by the tagged table is all that marks a presentation.
  return codec::record<WholeItem>("struct variant BemItemPresentation::WholeItem", codec::closed);
}
constexpr auto codec_schema(codec::Type<InlineMarkdown>) {
  return codec::record<InlineMarkdown>("struct variant BemItemPresentation::InlineMarkdown", codec::closed);
}
}  // namespace bem_item_presentation

constexpr auto codec_schema(codec::Type<BemItemPresentation>) {
  // The tags are written inline here, unlike kRealtimeItemTags, but they must still follow
  // WholeItem then InlineMarkdown.
  return codec::tagged<BemItemPresentation>("BemItemPresentation", "type", {"whole_item", "inline_markdown"});
}

namespace realtime_item {

constexpr auto codec_schema(codec::Type<RealtimeSessionStarted>) {
  using R = RealtimeSessionStarted;
  return codec::record<R>("struct variant RealtimeItem::RealtimeSessionStarted", codec::closed,
                          codec::required("id", &R::id),
                          codec::required("realtime_session_id", &R::realtime_session_id));
}

constexpr auto codec_schema(codec::Type<TranscriptSegment>) {
  using R = TranscriptSegment;
  return codec::record<R>("struct variant RealtimeItem::TranscriptSegment", codec::closed,
                          codec::required("id", &R::id),
                          codec::required("realtime_session_id", &R::realtime_session_id),
                          codec::required("role", &R::role),
                          codec::required("text", &R::text));
}

constexpr auto codec_schema(codec::Type<RealtimeSessionClosed>) {
  using R = RealtimeSessionClosed;
  return codec::record<R>("struct variant RealtimeItem::RealtimeSessionClosed", codec::closed,
                          codec::required("id", &R::id),
                          codec::required("realtime_session_id", &R::realtime_session_id),
                          codec::required("outcome", &R::outcome));
}

constexpr auto codec_schema(codec::Type<BemItemPromoted>) {
  using R = BemItemPromoted;
  // presentation nests a tagged BemItemPresentation object, so reading a promoted item uses both
  // this table and the one above.
  return codec::record<R>("struct variant RealtimeItem::BemItemPromoted", codec::closed,
                          codec::required("id", &R::id),
                          codec::required("realtime_session_id", &R::realtime_session_id),
                          codec::required("turn_id", &R::turn_id),
                          codec::required("item_id", &R::item_id),
                          codec::required("presentation", &R::presentation));
}

}  // namespace realtime_item

constexpr auto codec_schema(codec::Type<RealtimeItem>) {
  // Uses the same array that RealtimeItem::tag() indexes, so the tag that selects a kind here and
  // the one tag() reports for it agree.
  return codec::tagged<RealtimeItem>("RealtimeItem", "type", kRealtimeItemTags);
}

}  // namespace norvane::common::codex

template struct norvane::common::codec::SeparateCodec<norvane::common::codex::RealtimeItem>;
