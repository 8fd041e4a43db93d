/*
 * Holds the codec tables of the response item kinds, each built with payload::kind, so each is
 * open and its array form may stop before the fields that have a default. ResponseItem's tagged
 * table picks a kind by the "type" key through kResponseItemTags, whose order must match the
 * variant's alternatives. Every kind takes an optional "id" first and the metadata passthrough
 * last. The explicit instantiation at the end compiles SeparateCodec for ResponseItem once, so
 * other units use it without these tables.
 */
#include "common/codex/response_item.h"

#include "common/codec/separate_codec_definition.h"
#include "common/codex/payload_kind.h"

namespace norvane::common::codex {

namespace response_item {

using payload::kind;

constexpr auto codec_schema(codec::Type<Message>) {
  using R = Message;
  // Fields are listed in the order of the array form; since such an array may end early, moving a
  // field changes which value a position reads.
  return kind<R>("struct variant ResponseItem::Message",
                 codec::omitted_when_none("id", &R::id),
                 codec::required("role", &R::role),
                 codec::required("content", &R::content),
                 codec::omitted_when_none("phase", &R::phase),
                 codec::omitted_when_none("internal_chat_message_metadata_passthrough",
                                          &R::internal_chat_message_metadata_passthrough));
}

constexpr auto codec_schema(codec::Type<Reasoning>) {
  using R = Reasoning;
  // Unlike the optional keys written through omitted_when_none, encrypted_content goes through
  // null_when_none and content through presence_marker; swapping either helper changes how their
  // absence is written.
  return kind<R>("struct variant ResponseItem::Reasoning",
                 codec::omitted_when_none("id", &R::id),
                 codec::required("summary", &R::summary),
                 codec::null_when_none("encrypted_content", &R::encrypted_content),
                 codec::presence_marker("content", &R::content),
                 codec::omitted_when_none("internal_chat_message_metadata_passthrough",
                                          &R::internal_chat_message_metadata_passthrough));
}

constexpr auto codec_schema(codec::Type<CustomToolCall>) {
  using R = CustomToolCall;
  // All four call fields are required here, while the output kind below requires only call_id and
  // output.
  return kind<R>("struct variant ResponseItem::CustomToolCall",
                 codec::omitted_when_none("id", &R::id),
                 codec::required("call_id", &R::call_id),
                 codec::required("name", &R::name),
                 codec::required("input", &R::input),
                 codec::required("status", &R::status),
                 codec::omitted_when_none("internal_chat_message_metadata_passthrough",
                                          &R::internal_chat_message_metadata_passthrough));
}

constexpr auto codec_schema(codec::Type<CustomToolCallOutput>) {
  using R = CustomToolCallOutput;
  // name is optional on the output, so an output line may carry only call_id and output.
  return kind<R>("struct variant ResponseItem::CustomToolCallOutput",
                 codec::omitted_when_none("id", &R::id),
                 codec::required("call_id", &R::call_id),
                 codec::omitted_when_none("name", &R::name),
                 codec::required("output", &R::output),
                 codec::omitted_when_none("internal_chat_message_metadata_passthrough",
                                          &R::internal_chat_message_metadata_passthrough));
}

constexpr auto codec_schema(codec::Type<FunctionCall>) {
  using R = FunctionCall;
  // The key "namespace" maps to namespace_ because namespace is a C++ keyword and cannot name a
  // member.
  return kind<R>("struct variant ResponseItem::FunctionCall",
                 codec::omitted_when_none("id", &R::id),
                 codec::required("call_id", &R::call_id),
                 codec::required("name", &R::name),
                 codec::omitted_when_none("namespace", &R::namespace_),
                 codec::required("arguments", &R::arguments),
                 codec::omitted_when_none("internal_chat_message_metadata_passthrough",
                                          &R::internal_chat_message_metadata_passthrough));
}

constexpr auto codec_schema(codec::Type<FunctionCallOutput>) {
  using R = FunctionCallOutput;
  // Unlike FunctionCall, call_id is optional here, so output alone is enough for a line to read.
  return kind<R>("struct variant ResponseItem::FunctionCallOutput",
                 codec::omitted_when_none("id", &R::id),
                 codec::omitted_when_none("call_id", &R::call_id),
                 codec::omitted_when_none("name", &R::name),
                 codec::omitted_when_none("namespace", &R::namespace_),
                 codec::required("output", &R::output),
                 codec::omitted_when_none("internal_chat_message_metadata_passthrough",
                                          &R::internal_chat_message_metadata_passthrough));
}

constexpr auto codec_schema(codec::Type<Compaction>) {
  using R = Compaction;
  // encrypted_content is required here, unlike in Reasoning, where it may be none.
  return kind<R>("struct variant ResponseItem::Compaction",
                 codec::omitted_when_none("id", &R::id),
                 codec::required("encrypted_content", &R::encrypted_content),
                 codec::omitted_when_none("internal_chat_message_metadata_passthrough",
                                          &R::internal_chat_message_metadata_passthrough));
}

constexpr auto codec_schema(codec::Type<AgentMessage>) {
  using R = AgentMessage;
  // The only kind whose metadata passthrough is required: a line without it fails to read, while
  // every other kind may leave it out.
  return kind<R>("struct variant ResponseItem::AgentMessage",
                 codec::omitted_when_none("id", &R::id),
                 codec::required("author", &R::author),
                 codec::required("recipient", &R::recipient),
                 codec::required("content", &R::content),
                 codec::required("internal_chat_message_metadata_passthrough",
                                 &R::internal_chat_message_metadata_passthrough));
}

constexpr auto codec_schema(codec::Type<ToolSearchCall>) {
  using R = ToolSearchCall;
  // Shares call_id and execution with ToolSearchOutput below, but there status comes before
  // execution, so their array forms differ in order.
  return kind<R>("struct variant ResponseItem::ToolSearchCall",
                 codec::omitted_when_none("id", &R::id),
                 codec::required("call_id", &R::call_id),
                 codec::required("arguments", &R::arguments),
                 codec::required("execution", &R::execution),
                 codec::required("status", &R::status),
                 codec::omitted_when_none("internal_chat_message_metadata_passthrough",
                                          &R::internal_chat_message_metadata_passthrough));
}

constexpr auto codec_schema(codec::Type<WebSearchCall>) {
  using R = WebSearchCall;
  // action is optional and status required, and there is no call_id, unlike the tool search kinds.
  return kind<R>("struct variant ResponseItem::WebSearchCall",
                 codec::omitted_when_none("id", &R::id),
                 codec::omitted_when_none("action", &R::action),
                 codec::required("status", &R::status),
                 codec::omitted_when_none("internal_chat_message_metadata_passthrough",
                                          &R::internal_chat_message_metadata_passthrough));
}

constexpr auto codec_schema(codec::Type<ToolSearchOutput>) {
  using R = ToolSearchOutput;
  return kind<R>("struct variant ResponseItem::ToolSearchOutput",
                 codec::omitted_when_none("id", &R::id),
                 codec::required("call_id", &R::call_id),
                 codec::required("status", &R::status),
                 codec::required("execution", &R::execution),
                 codec::required("tools", &R::tools),
                 codec::omitted_when_none("internal_chat_message_metadata_passthrough",
                                          &R::internal_chat_message_metadata_passthrough));
}

}  // namespace response_item

constexpr auto codec_schema(codec::Type<ResponseItem>) {
  // kResponseItemTags sets the tag of each alternative by position; adding a kind means adding its
  // tag at the same place.
  return codec::tagged<ResponseItem>("ResponseItem", "type", kResponseItemTags);
}

}  // namespace norvane::common::codex

// Compiles the SeparateCodec members for ResponseItem here, using the definitions from
// separate_codec_definition.h.
template struct norvane::common::codec::SeparateCodec<norvane::common::codex::ResponseItem>;
