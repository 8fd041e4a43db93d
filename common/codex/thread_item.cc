#include "common/codex/thread_item.h"

#include "common/codec/text.h"

namespace norvane::common::codex {

namespace {

using ItemCodec = codec::TaggedCodec<ThreadItem, std::remove_cvref_t<decltype(codec_schema(codec::Type<ThreadItem>{}))>>;

}  // namespace

std::string_view ThreadItem::tag() const { return codec::schema_of<ThreadItem>.tags[index()]; }

void append_json_text(const ThreadItem& item, std::string& out) { codec::append_text(item, out); }

std::string json_text(const ThreadItem& item) {
  std::string out;
  append_json_text(item, out);
  return out;
}

}  // namespace norvane::common::codex

namespace norvane::common::codec {

Status Codec<codex::ThreadItem>::read(const Value& v, ThreadItem& out, Context cx) {
  return codex::ItemCodec::read(v, out, cx);
}
Value Codec<codex::ThreadItem>::write(const ThreadItem& item) { return codex::ItemCodec::write(item); }
bool Codec<codex::ThreadItem>::matches(const ThreadItem& item, const Value& v) {
  return codex::ItemCodec::matches(item, v);
}

}  // namespace norvane::common::codec
