#include "macos/ui_action.h"

#include "common/codec/text.h"
#include "common/json/read_error.h"
#include "common/json/reader.h"

namespace norvane::macos {

using common::json::Value;

namespace {

Result<desktop::CleanupScope> read_enum(const Value& v, desktop::CleanupScope*) { return desktop::read_cleanup_scope(v); }
Result<desktop::McpTarget> read_enum(const Value& v, desktop::McpTarget*) { return desktop::read_mcp_target(v); }
Result<desktop::ChatFilter> read_enum(const Value& v, desktop::ChatFilter*) { return desktop::read_chat_filter(v); }

}  // namespace

template <typename E>
Status DesktopEnumCodec<E>::read(const Value& v, E& out, codec::Context) {
  // The interface names a member by its string only, never in the {"name": null} map form.
  if (!v.is_string()) return codec::fail_with(common::json::invalid_type(v, "variant identifier"));
  auto read = read_enum(v, static_cast<E*>(nullptr));
  if (!read) return codec::fail_with(std::move(read).error());
  out = *read;
  return {};
}

template <typename E>
Value DesktopEnumCodec<E>::write(E e) {
  return Value(desktop::to_string(e));
}

template <typename E>
bool DesktopEnumCodec<E>::matches(E e, const Value& v) {
  const std::string* text = v.if_string();
  return text != nullptr && *text == desktop::to_string(e);
}

template struct DesktopEnumCodec<desktop::CleanupScope>;
template struct DesktopEnumCodec<desktop::McpTarget>;
template struct DesktopEnumCodec<desktop::ChatFilter>;

Status NotificationKindCodec::read(const Value& v, desktop::NotificationKind& out, codec::Context) {
  auto read = desktop::read_notification_kind(v);
  if (!read) return codec::fail_with(std::move(read).error());
  out = std::move(*read);
  return {};
}

Value NotificationKindCodec::write(const desktop::NotificationKind& kind) {
  std::string text;
  append_text(kind, text);
  // The notification writer's own output always reads back.
  return std::move(common::json::read(text, common::json::kOwnRecord)).value();
}

bool NotificationKindCodec::matches(const desktop::NotificationKind& kind, const Value& v) { return write(kind) == v; }

void NotificationKindCodec::append_text(const desktop::NotificationKind& kind, std::string& out) {
  desktop::append_json(out, kind);
}

Status UiActionCodec::read(const Value& v, UiAction& out, codec::Context cx) {
  if (!v.is_object()) return codec::fail_with(common::json::invalid_type(v, "internally tagged enum UiAction"));
  return codec::Codec<UiAction>::read(v, out, cx);
}

void UiActionCodec::append_text(const UiAction& action, std::string& out) { codec::append_text(action, out); }

std::string_view command_name(const UiAction& action) {
  return codec::schema_of<UiAction>.tags[action.index()];
}

Result<UiAction> read_ui_action(std::string_view line) {
  Value value = NORVANE_TRY(common::json::read(line, common::json::kOwnLine));
  UiAction action;
  NORVANE_CHECK(UiActionCodec::read(value, action, {}));
  return action;
}

void append_json(std::string& out, const UiAction& action) { codec::append_text(action, out); }

std::string to_json(const UiAction& action) {
  std::string out;
  append_json(out, action);
  return out;
}

}  // namespace norvane::macos
