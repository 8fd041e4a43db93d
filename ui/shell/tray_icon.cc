#include "ui/shell/tray_icon.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace norvane::ui::tray {
namespace {

using K = StatusKind;

struct StillEntry {
  Still still;
  std::string_view name;
  std::string_view label;
};

constexpr std::array<StillEntry, kStillCount> kStills{{
    {Still::ready, "VellicaneTrayTemplate", "Norvane"},
    {Still::verify, "VellicaneTrayVerifyTemplate", "Norvane is checking saved copies"},
    {Still::queued, "VellicaneTrayQueuedTemplate", "Norvane is waiting for active chats"},
    {Still::complete, "VellicaneTrayCompleteTemplate", "Norvane finished"},
    {Still::offline, "VellicaneTrayOfflineTemplate", "Norvane is offline"},
    {Still::retry, "VellicaneTrayRetryTemplate", "Norvane needs another attempt"},
    {Still::sign_in, "VellicaneTraySignInTemplate", "Norvane needs sign-in"},
    {Still::warning, "VellicaneTrayWarningTemplate", "Norvane needs attention"},
    {Still::update, "VellicaneTrayUpdateTemplate", "Norvane is updating"},
    {Still::stopping, "VellicaneTrayStoppingTemplate", "Norvane is stopping"},
}};

const StillEntry& entry(Still still) { return kStills[static_cast<std::size_t>(still)]; }

// The lines the tray looks at: setup and local always; upload and the account line when every
// chat is backed up online; otherwise the account line only when it reports an error.
std::vector<const StatusLine*> considered_lines(const AppSnapshot& snapshot) {
  std::vector<const StatusLine*> lines;
  if (snapshot.setup_status) lines.push_back(&*snapshot.setup_status);
  lines.push_back(&snapshot.local);
  if (snapshot.upload_all()) {
    if (snapshot.account_status) lines.push_back(&*snapshot.account_status);
    lines.push_back(&snapshot.upload);
  } else if (snapshot.account_status && snapshot.account_status->diagnostic()) {
    lines.push_back(&*snapshot.account_status);
  }
  return lines;
}

bool any_line(const std::vector<const StatusLine*>& lines, std::initializer_list<K> kinds) {
  return std::any_of(lines.begin(), lines.end(), [&](const StatusLine* line) {
    return std::find(kinds.begin(), kinds.end(), line->kind()) != kinds.end();
  });
}

bool has_changing_coverage(const std::vector<const StatusLine*>& lines) {
  return std::any_of(lines.begin(), lines.end(), [](const StatusLine* line) {
    const auto* coverage = line->coverage_counts();
    return line->kind() == K::backup_coverage && coverage && coverage->changing >= 1;
  });
}

}  // namespace

std::string_view image_name(Still still) { return entry(still).name; }

std::optional<Still> still_named(std::string_view name) {
  for (const StillEntry& candidate : kStills) {
    if (candidate.name == name) return candidate.still;
  }
  return std::nullopt;
}

std::string frame_name(int index) {
  char name[48];
  std::snprintf(name, sizeof name, "VellicaneTrayAnimation%02dTemplate", index + 1);
  return name;
}

std::string_view accessibility_label(Still still) { return entry(still).label; }

std::string_view Presentation::accessibility_label() const {
  return still_ ? tray::accessibility_label(*still_) : kWorkingLabel;
}

Presentation presentation(const AppSnapshot& snapshot) {
  const auto lines = considered_lines(snapshot);
  const auto still = [](Still image) { return Presentation::still(image); };
  if (snapshot.lifecycle == Lifecycle::quitting) return still(Still::stopping);
  if (any_line(lines, {K::local_unavailable, K::search_service_stopped})) return still(Still::offline);
  if (any_line(lines, {K::local_index_failed, K::sign_out_failed, K::upload_failed})) return still(Still::retry);
  if (any_line(lines, {K::local_indexing_failed, K::agent_setup_unavailable, K::agent_setup_failed, K::app_error,
                       K::cleanup_failed}) ||
      (snapshot.upload_all() && snapshot.cleanup.kind() == CleanupState::Kind::failed)) {
    return still(Still::warning);
  }
  const Activity account = snapshot.activities.account;
  if (account == Activity::signing_in || account == Activity::signing_out) return still(Still::sign_in);
  if (any_line(lines, {K::sign_in_to_upload, K::signing_out, K::signed_out, K::session_expired})) {
    return still(Still::sign_in);
  }
  if (any_line(lines, {K::checking_saved_copies})) return still(Still::verify);
  if (has_changing_coverage(lines)) return still(Still::queued);
  if (any_line(lines, {K::updating_chats, K::connecting_agent})) return still(Still::update);
  if (snapshot.activities.setup == Activity::installing_mcp) return still(Still::update);
  if (is_working(snapshot)) return Presentation::animated();
  if (any_line(lines, {K::agent_setup_updated, K::upload_check_complete})) return still(Still::complete);
  if (snapshot.cleanup.kind() == CleanupState::Kind::completed) return still(Still::complete);
  if (snapshot.updater.available) return still(Still::update);
  return still(Still::ready);
}

bool is_working(const AppSnapshot& snapshot) {
  const K local = snapshot.local.kind();
  return snapshot.lifecycle == Lifecycle::starting || !snapshot.catalog_loaded || snapshot.chat_page.loading ||
         snapshot.activities.scan == Activity::scanning ||
         (snapshot.upload_all() && snapshot.activities.cleanup == Activity::cleaning_up) ||
         local == K::local_indexing || local == K::discovering_chats || local == K::search_service_starting ||
         (snapshot.upload_all() && snapshot.upload.kind() == K::upload_progress);
}

}  // namespace norvane::ui::tray
