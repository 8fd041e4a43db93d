/*
 * Builds notification kinds, compares them, keeps the notification list bounded, and gives
 * notification times and JSON forms. Each factory starts from a kind with only the tag set and
 * fills the one field that tag uses. notification_table tells the codec which field set goes with
 * a tag, and operator== compares only the field that tag uses. push_notification appends and drops
 * the oldest entries past kMaxNotifications.
 */
#include "desktop-common/store/notification.h"

#include "common/codec/text.h"
#include "common/json/writer.h"

namespace norvane::desktop {

namespace json = common::json;

namespace {

// Every other field stays default, so a kind holds only what its tag uses.
NotificationKind with_tag(NotificationTag tag) {
  NotificationKind kind;
  kind.tag = tag;
  return kind;
}

}  // namespace

void PresentTextCodec::append_text(const std::optional<std::string>& text, std::string& out) {
  // An absent text is written as an empty JSON string.
  json::append_string(out, text ? std::string_view(*text) : std::string_view());
}

std::size_t notification_table(NotificationTag tag) {
  // Field-set index per tag: the two login item failures share 2, the action and preference
  // failures share 3, and view_unavailable maps to 0, like a value outside the enumerators.
  switch (tag) {
    case NotificationTag::copied: return 1;
    case NotificationTag::login_item_registration_failed:
    case NotificationTag::login_item_check_failed: return 2;
    case NotificationTag::action_failed:
    case NotificationTag::preference_save_failed: return 3;
    case NotificationTag::restart_required: return 4;
    case NotificationTag::view_unavailable: return 0;
  }
  return 0;
}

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
    // The four failure tags compare their diagnostics only; a login item failure without a
    // diagnostic equals only another one without a diagnostic.
    case NotificationTag::preference_save_failed: return a.diagnostic == b.diagnostic;
    case NotificationTag::restart_required: return a.host == b.host;
    // view_unavailable carries no field, so any two are equal.
    case NotificationTag::view_unavailable: return true;
  }
  return false;
}

void push_notification(std::vector<Notification>& list, Notification notification) {
  list.push_back(std::move(notification));
  // Keeps the newest kMaxNotifications by erasing from the front; when the push leaves the list
  // one over the limit, only the oldest entry goes.
  if (list.size() > kMaxNotifications) list.erase(list.begin(), list.end() - kMaxNotifications);
}

double notification_time(std::chrono::system_clock::time_point now) {
  auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  // Times before the epoch are reported as 0.
  if (since.count() < 0) return 0;
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto nanos = since - seconds;
  // Whole seconds and the nanosecond remainder are converted separately; for example, 12 s and
  // 250,000,000 ns give 12.25.
  return static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1'000'000'000.0;
}

std::string_view to_string(CopySubject value) { return kCopySubjectNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(NotificationTag value) { return kNotificationTagNames[static_cast<std::size_t>(value)]; }

void append_json(std::string& out, CopySubject value) { codec::append_text(value, out); }
void append_json(std::string& out, const NotificationKind& kind) { codec::append_text(kind, out); }
void append_json(std::string& out, const Notification& notification) { codec::append_text(notification, out); }

Result<CopySubject> read_copy_subject(const Value& value) { return codec::read<CopySubject>(value); }
Result<NotificationKind> read_notification_kind(const Value& value) { return codec::read<NotificationKind>(value); }
Result<Notification> read_notification(const Value& value) { return codec::read<Notification>(value); }

}  // namespace norvane::desktop
