/*
 * Turns one Codex chat line into a CodexRecord and back, and strips media from records for
 * indexing. parse_record parses the JSON, and read_record walks the envelope. The payload goes to
 * the reader that kPayloadReaders holds at the tag's index. record_matches then checks that
 * write_record's form of the record equals the parsed value. The payload helpers dispatch on the
 * CodexItem alternative, so kCodexItemTags must list its tags in the order of the variant's
 * alternatives.
 */
#include "common/codex/codex_record.h"

#include <array>

#include "common/json/reader.h"

namespace norvane::common::codex {

namespace {

using codec::Context;
using json::Member;
using json::Object;
using json::Value;

constexpr std::size_t kItemCount = std::variant_size_v<CodexItem::variant>;
// Keeps the tag list and the variant the same length, so kCodexItemTags[I] and
// kPayloadReaders[index] stay in range for every alternative.
static_assert(kItemCount == std::size(kCodexItemTags));

// Payloads are read from the value the envelope set aside, as buffered values.
template <std::size_t I>
Status read_payload(const Value& payload, CodexItem& out) {
  using Payload = std::variant_alternative_t<I, CodexItem::variant>;
  // An unmodelled alternative, such as event_msg at index 1, emplaces nothing and fails, naming
  // its tag beside the full tag list.
  if constexpr (codec::kIsUnmodelled<Payload>) {
    return codec::fail_with(json::unknown_variant(kCodexItemTags[I], kCodexItemTags));
  } else {
    return codec::Codec<Payload>::read(payload, out.template emplace<I>(), Context{true});
  }
}

using PayloadReader = Status (*)(const Value&, CodexItem&);
// Builds one reader per alternative at compile time, so the runtime index from read_variant_name
// picks the reader that emplaces that same alternative.
constexpr auto kPayloadReaders = []<std::size_t... I>(std::index_sequence<I...>) {
  return std::array<PayloadReader, kItemCount>{&read_payload<I>...};
}(std::make_index_sequence<kItemCount>{});

Value write_payload(const CodexItem& item) {
  return std::visit(
      [](const auto& payload) -> Value {
        using Payload = std::remove_cvref_t<decltype(payload)>;
        if constexpr (codec::kIsUnmodelled<Payload>) {
          return Value();
        } else {
          return codec::Codec<Payload>::write(payload);
        }
      },
      static_cast<const CodexItem::variant&>(item));
}

bool payload_matches(const CodexItem& item, const Value& value) {
  return std::visit(
      [&](const auto& payload) {
        using Payload = std::remove_cvref_t<decltype(payload)>;
        if constexpr (codec::kIsUnmodelled<Payload>) {
          // An unmodelled payload never matches, so a record holding one never passes
          // record_matches.
          return false;
        } else {
          return codec::Codec<Payload>::matches(payload, value);
        }
      },
      static_cast<const CodexItem::variant&>(item));
}

}  // namespace

Status read_record(const Value& value, CodexRecord& out) {
  const Object* object = value.if_object();
  // Anything but an object fails before any field of out is touched.
  if (object == nullptr) return codec::fail_with(json::invalid_type(value, "struct CodexRecord"));
  bool has_timestamp = false;
  const Value* type = nullptr;
  const Value* payload = nullptr;
  // The envelope's own keys are read in the object's order; the item's keys are set aside and
  // every other key is passed over (the round trip then fails).
  for (const Member& m : *object) {
    if (m.key == "metadata") {
      // Resetting first means a repeated key leaves only the last value read. A null leaves
      // metadata empty, so write_record drops the key and record_matches rejects the line.
      out.metadata.reset();
      if (!m.value.is_null()) NORVANE_CHECK(codec::read_into(m.value, out.metadata.emplace()));
    } else if (m.key == "ordinal") {
      out.ordinal.reset();
      if (!m.value.is_null()) NORVANE_CHECK(codec::read_into(m.value, out.ordinal.emplace()));
    } else if (m.key == "timestamp") {
      NORVANE_CHECK(codec::read_into(m.value, out.timestamp));
      has_timestamp = true;
    } else if (m.key == "type") {
      type = &m.value;
    } else if (m.key == "payload") {
      payload = &m.value;
    }
  }
  // Checks run in the order timestamp, type, tag, payload. For {"timestamp": t, "type":
  // "event_msg"} the tag resolves to index 1, so the missing payload is reported; once a payload
  // is present, index 1's reader fails as an unknown variant.
  if (!has_timestamp) return codec::fail_with(json::missing_field("timestamp"));
  if (type == nullptr) return codec::fail_with(json::missing_field("type"));
  auto index = codec::read_variant_name(*type, kCodexItemTags);
  if (!index) return codec::fail_with(std::move(index).error());
  if (payload == nullptr) return codec::fail_with(json::missing_field("payload"));
  // The payload is read only after the tag is known, so "payload" may come before "type" in the
  // line.
  return kPayloadReaders[*index](*payload, out.item);
}

Value write_record(const CodexRecord& record) {
  Object object;
  // Five is the most keys a record writes: three always, plus ordinal and metadata when they are
  // set.
  object.reserve(5);
  object.push_back("timestamp", codec::write(record.timestamp));
  if (record.ordinal) object.push_back("ordinal", Value(*record.ordinal));
  if (record.metadata) object.push_back("metadata", codec::write(*record.metadata));
  object.push_back("type", Value(record.item.tag()));
  object.push_back("payload", write_payload(record.item));
  return Value(std::move(object));
}

bool record_matches(const CodexRecord& record, const Value& value) {
  const Object* object = value.if_object();
  if (object == nullptr) return false;
  // An object that is not sorted is compared whole against the rewritten record; otherwise each
  // key is looked up by name.
  if (!object->sorted()) return write_record(record) == value;
  // The size check rules out extra keys. A record with an ordinal and no metadata expects 4
  // members, so a line that also carries "metadata": null has 5 and fails.
  std::size_t expected = 3 + (record.ordinal ? 1 : 0) + (record.metadata ? 1 : 0);
  if (object->size() != expected) return false;
  const Value* timestamp = object->find("timestamp");
  if (timestamp == nullptr || !codec::matches(record.timestamp, *timestamp)) return false;
  if (record.ordinal) {
    const Value* ordinal = object->find("ordinal");
    if (ordinal == nullptr || !codec::matches(*record.ordinal, *ordinal)) return false;
  }
  if (record.metadata) {
    const Value* metadata = object->find("metadata");
    if (metadata == nullptr || !codec::matches(*record.metadata, *metadata)) return false;
  }
  const Value* type = object->find("type");
  // A tag given in any form other than a string fails here, even if read_variant_name accepted it.
  if (type == nullptr || !type->is_string() || type->as_string() != record.item.tag()) return false;
  const Value* payload = object->find("payload");
  return payload != nullptr && payload_matches(record.item, *payload);
}

Result<CodexRecord, ParseError> parse_record(std::uint64_t line, std::string_view text) {
  auto value = json::read(text, json::kCodexLine);
  // JSON syntax errors and envelope or payload errors both come back as invalid_schema with the
  // line number. Only a line that reads cleanly but writes back differently gives
  // round_trip_mismatch.
  if (!value) return Unexpected(ParseError::invalid_schema(line, kCodexSourceName, std::move(value).error()));
  CodexRecord record;
  if (Status read = read_record(*value, record); !read) {
    return Unexpected(ParseError::invalid_schema(line, kCodexSourceName, std::move(read).error()));
  }
  if (!record_matches(record, *value)) return Unexpected(ParseError::round_trip_mismatch(line, kCodexSourceName));
  return record;
}

namespace {

// Keeps the parts that hold no image or opaque content, in their order.
template <typename Part, typename... Kept>
void keep_only(std::vector<Part>& parts) {
  // A part survives if it holds any of the Kept types, and erase_if keeps the survivors in their
  // order.
  std::erase_if(parts, [](const Part& part) { return !(std::holds_alternative<Kept>(part) || ...); });
}

void strip_message_content(std::vector<MessageContent>& content) {
  keep_only<MessageContent, message_content::InputText, message_content::OutputText>(content);
}

void strip_tool_output(ToolOutput& output) {
  // An output that gives no part list is left as it is.
  if (std::vector<ToolOutputContent>* parts = output.content_parts()) {
    keep_only<ToolOutputContent, tool_output_content::InputText>(*parts);
  }
}

}  // namespace

// Takes the record by value and edits it in place. Records that are not response items, and
// response items of other kinds, come back as passed.
CodexRecord strip_search_media(CodexRecord record) {
  auto* item = record.item.payload<ResponseItem>();
  if (item == nullptr) return record;
  if (auto* message = std::get_if<response_item::Message>(item)) {
    strip_message_content(message->content);
  } else if (auto* agent_message = std::get_if<response_item::AgentMessage>(item)) {
    strip_message_content(agent_message->content);
  } else if (auto* output = std::get_if<response_item::FunctionCallOutput>(item)) {
    strip_tool_output(output->output);
  } else if (auto* custom_output = std::get_if<response_item::CustomToolCallOutput>(item)) {
    strip_tool_output(custom_output->output);
  }
  return record;
}

}  // namespace norvane::common::codex
