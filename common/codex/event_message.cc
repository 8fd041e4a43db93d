#include "common/codex/event_message.h"

namespace norvane::common::codex {

namespace {

using EventCodec =
    codec::TaggedCodec<EventMessage, std::remove_cvref_t<decltype(codec_schema(codec::Type<EventMessage>{}))>>;

}  // namespace

std::string_view EventMessage::tag() const { return codec::schema_of<EventMessage>.tags[index()]; }

}  // namespace norvane::common::codex

namespace norvane::common::codec {

Status Codec<codex::EventMessage>::read(const Value& v, EventMessage& out, Context cx) {
  return codex::EventCodec::read(v, out, cx);
}
Value Codec<codex::EventMessage>::write(const EventMessage& event) { return codex::EventCodec::write(event); }
bool Codec<codex::EventMessage>::matches(const EventMessage& event, const Value& v) {
  return codex::EventCodec::matches(event, v);
}

}  // namespace norvane::common::codec
