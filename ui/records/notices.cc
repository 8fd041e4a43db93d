#include "ui/records/notices.h"

#include "ui/records/formatting.h"
#include "ui/records/writer.h"

namespace norvane::ui {

namespace {

template <std::size_t I, typename T, typename Data>
T make(Data data) {
  return T(std::in_place_index<I>, std::move(data));
}

}  // namespace

std::string SearchNotice::text() const {
  if (const auto* local = std::get_if<LocalIndexNotice>(this)) {
    const IndexCoverageNotice& n = local->notice;
    switch (n.kind()) {
      case IndexCoverageNotice::Kind::errors:
        return "Local indexing has " + format_count(std::get<0>(n).count) + " errors, so results may be incomplete.";
      case IndexCoverageNotice::Kind::deferred:
        return "Local indexing has deferred " + format_count(std::get<1>(n).count) +
               " chats, so results may be incomplete.";
      case IndexCoverageNotice::Kind::first_pass_running:
        return "Local indexing is still running, so results may be incomplete.";
      case IndexCoverageNotice::Kind::not_checked:
        return "Local history has not been indexed yet, so results may be incomplete.";
      case IndexCoverageNotice::Kind::stale:
        return "The local index was last checked " + format_count(std::get<4>(n).minutes) + " minutes ago.";
    }
  }
  switch (std::get<RemoteUnavailableNotice>(*this).notice.kind()) {
    case RemoteSearchNotice::Kind::signed_out: return "Sign in to include online copies in these results.";
    case RemoteSearchNotice::Kind::connection_failed:
      return "Online copies could not be reached. These results are from this computer.";
    case RemoteSearchNotice::Kind::timed_out: return "Online search timed out. These results may be incomplete.";
  }
  return {};
}

NotificationKind NotificationKind::copied(CopySubject subject) {
  return make<0, NotificationKind>(notification_data::Copied{subject});
}
NotificationKind NotificationKind::login_item_registration_failed(std::optional<std::string> diagnostic) {
  return make<1, NotificationKind>(notification_data::OptionalDiagnostic{std::move(diagnostic)});
}
NotificationKind NotificationKind::login_item_check_failed(std::optional<std::string> diagnostic) {
  return make<2, NotificationKind>(notification_data::OptionalDiagnostic{std::move(diagnostic)});
}
NotificationKind NotificationKind::view_unavailable() { return make<3, NotificationKind>(notice_data::None{}); }
NotificationKind NotificationKind::action_failed(std::string diagnostic) {
  return make<4, NotificationKind>(notification_data::Diagnostic{std::move(diagnostic)});
}
NotificationKind NotificationKind::preference_save_failed(std::string diagnostic) {
  return make<5, NotificationKind>(notification_data::Diagnostic{std::move(diagnostic)});
}
NotificationKind NotificationKind::restart_required(McpHost host) {
  return make<6, NotificationKind>(notification_data::Host{host});
}

std::string NotificationKind::toast_text() const {
  switch (kind()) {
    case Kind::copied:
      switch (std::get<0>(*this).subject) {
        case CopySubject::project: return "Project copied";
        case CopySubject::branch: return "Branch copied";
        case CopySubject::commit: return "Commit copied";
        case CopySubject::chat_id: return "Chat ID copied";
        case CopySubject::error: return "Error copied";
      }
      break;
    case Kind::login_item_registration_failed:
      return "Couldn\u2019t enable startup at login. Check startup applications and try again.";
    case Kind::login_item_check_failed: return "Couldn\u2019t check startup at login. Check startup applications.";
    case Kind::view_unavailable: return "This view is no longer available.";
    case Kind::action_failed: return "Norvane had an error.";
    case Kind::preference_save_failed: return "Could not save your choice.";
    case Kind::restart_required: return "Restart " + std::string(display_name(std::get<6>(*this).host)) + " to use Norvane.";
  }
  return {};
}

void NotificationKind::append_json(std::string& out) const { ui::append_json(out, *this); }

std::optional<ToastMessage> toast_at(const std::vector<AppNotification>& notifications, double now) {
  for (auto it = notifications.rbegin(); it != notifications.rend(); ++it) {
    if (it->published_at <= now && now - it->published_at < kToastSeconds) {
      return ToastMessage{it->id, it->kind.toast_text()};
    }
  }
  return std::nullopt;
}

}  // namespace norvane::ui
