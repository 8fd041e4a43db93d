#include "desktop-common/notification.h"

#include "common/json/read_error.h"
#include "common/json/writer.h"
#include "desktop-common/record_fields.h"
#include "desktop-common/record_writer.h"

namespace norvane::desktop {

namespace json = common::json;
using json::Value;
using record::Fields;
using record::ObjectWriter;

namespace {

constexpr std::array<std::string_view, 2> kSubjectKeys{"kind", "subject"};
constexpr std::array<std::string_view, 2> kDiagnosticKeys{"kind", "diagnostic"};
constexpr std::array<std::string_view, 2> kHostKeys{"kind", "host"};
constexpr std::array<std::string_view, 3> kNotificationFields{"id", "kind", "published_at"};

NotificationKind with_tag(NotificationTag tag) {
  NotificationKind kind;
  kind.tag = tag;
  return kind;
}

}  // namespace

NotificationKind NotificationKind::copied(CopySubject subject) {
  NotificationKind kind = with_tag(NotificationTag::copied);
  kind.subject = subject;
  return kind;
}

NotificationKind NotificationKind::login_item_registration_failed(std::optional<std::string> diagnostic) {
  NotificationKind kind = with_tag(NotificationTag::login_item_registration_failed);
  kind.diagnostic = std::move(diagnostic);
  return kind;
}

NotificationKind NotificationKind::login_item_check_failed(std::optional<std::string> diagnostic) {
  NotificationKind kind = with_tag(NotificationTag::login_item_check_failed);
  kind.diagnostic = std::move(diagnostic);
  return kind;
}

NotificationKind NotificationKind::action_failed(std::string diagnostic) {
  NotificationKind kind = with_tag(NotificationTag::action_failed);
  kind.diagnostic = std::move(diagnostic);
  return kind;
}

NotificationKind NotificationKind::preference_save_failed(std::string diagnostic) {
  NotificationKind kind = with_tag(NotificationTag::preference_save_failed);
  kind.diagnostic = std::move(diagnostic);
  return kind;
}

NotificationKind NotificationKind::restart_required(McpTarget host) {
  NotificationKind kind = with_tag(NotificationTag::restart_required);
  kind.host = host;
  return kind;
}

bool operator==(const NotificationKind& a, const NotificationKind& b) {
  if (a.tag != b.tag) return false;
  switch (a.tag) {
    case NotificationTag::copied: return a.subject == b.subject;
    case NotificationTag::login_item_registration_failed:
    case NotificationTag::login_item_check_failed:
    case NotificationTag::action_failed:
    case NotificationTag::preference_save_failed: return a.diagnostic == b.diagnostic;
    case NotificationTag::restart_required: return a.host == b.host;
    case NotificationTag::view_unavailable: return true;
  }
  return false;
}

void push_notification(std::vector<Notification>& list, Notification notification) {
  list.push_back(std::move(notification));
  if (list.size() > kMaxNotifications) list.erase(list.begin(), list.end() - kMaxNotifications);
}

double notification_time(std::chrono::system_clock::time_point now) {
  auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  if (since.count() < 0) return 0;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = since - seconds;
  return static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1'000'000'000.0;
}

std::string_view to_string(CopySubject value) { return kCopySubjectNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(NotificationTag value) { return kNotificationTagNames[static_cast<std::size_t>(value)]; }

void append_json(std::string& out, CopySubject value) { json::append_string(out, to_string(value)); }

void append_json(std::string& out, const NotificationKind& kind) {
  ObjectWriter w(out);
  w.text("kind", to_string(kind.tag));
  switch (kind.tag) {
    case NotificationTag::copied: w.text("subject", to_string(kind.subject)); break;
    case NotificationTag::login_item_registration_failed:
    case NotificationTag::login_item_check_failed: w.optional_text("diagnostic", kind.diagnostic); break;
    case NotificationTag::action_failed:
    case NotificationTag::preference_save_failed: w.text("diagnostic", kind.diagnostic.value_or("")); break;
    case NotificationTag::restart_required: w.text("host", to_string(kind.host)); break;
    case NotificationTag::view_unavailable: break;
  }
  w.end();
}

void append_json(std::string& out, const Notification& notification) {
  ObjectWriter w(out);
  w.u64("id", notification.id);
  append_json(w.key("kind"), notification.kind);
  json::append_double(w.key("published_at"), notification.published_at);
  w.end();
}

Result<CopySubject> read_copy_subject(const Value& value) {
  return static_cast<CopySubject>(NORVANE_TRY(record::read_enum(value, kCopySubjectNames)));
}

Result<NotificationKind> read_notification_kind(const Value& value) {
  auto tag = static_cast<NotificationTag>(
      NORVANE_TRY(record::read_tag(value, "kind", kNotificationTagNames, "internally tagged enum NotificationKind")));
  NotificationKind kind = with_tag(tag);
  switch (tag) {
    case NotificationTag::copied: {
      auto f = NORVANE_TRY(Fields::of(value, kSubjectKeys, "struct NotificationKind"));
      kind.subject = NORVANE_TRY(read_copy_subject(*NORVANE_TRY(f.required(1))));
      break;
    }
    case NotificationTag::login_item_registration_failed:
    case NotificationTag::login_item_check_failed: {
      auto f = NORVANE_TRY(Fields::of(value, kDiagnosticKeys, "struct NotificationKind"));
      kind.diagnostic = NORVANE_TRY(record::read_optional_text(f.get(1)));
      break;
    }
    case NotificationTag::action_failed:
    case NotificationTag::preference_save_failed: {
      auto f = NORVANE_TRY(Fields::of(value, kDiagnosticKeys, "struct NotificationKind"));
      kind.diagnostic = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(1))));
      break;
    }
    case NotificationTag::restart_required: {
      auto f = NORVANE_TRY(Fields::of(value, kHostKeys, "struct NotificationKind"));
      kind.host = NORVANE_TRY(read_mcp_target(*NORVANE_TRY(f.required(1))));
      break;
    }
    case NotificationTag::view_unavailable: break;
  }
  return kind;
}

Result<Notification> read_notification(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kNotificationFields, "struct Notification"));
  Notification out;
  out.id = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(0))));
  out.kind = NORVANE_TRY(read_notification_kind(*NORVANE_TRY(f.required(1))));
  out.published_at = NORVANE_TRY(json::read_f64(*NORVANE_TRY(f.required(2))));
  return out;
}

}  // namespace norvane::desktop
