#include "ui/shell/tray_icon.h"

#include <gtest/gtest.h>

#include <functional>

namespace norvane::ui::tray {
namespace {

using K = StatusKind;

// Regular, catalog loaded, nothing loading or scanning, the local index complete, signed out.
AppSnapshot settled() {
  AppSnapshot snapshot;
  snapshot.lifecycle = Lifecycle::regular;
  snapshot.catalog_loaded = true;
  snapshot.local = StatusLine::of(K::local_index_complete);
  snapshot.upload = StatusLine::of(K::sign_in_to_upload);
  return snapshot;
}

void cloud(AppSnapshot& s) { s.session = SignedIn{"ada@example.com", BackupMode::cloud}; }

struct Case {
  const char* name;
  std::function<void(AppSnapshot&)> edit;
  Presentation expected;
};

TEST(TrayPresentation, FirstRuleThatHolds) {
  const auto still = Presentation::still;
  const Presentation animated = Presentation::animated();
  const Case cases[] = {
      {"settled", [](AppSnapshot&) {}, still(Still::ready)},
      {"updater available", [](AppSnapshot& s) { s.updater.available = true; }, still(Still::update)},
      {"quitting beats an app error",
       [](AppSnapshot& s) {
         s.lifecycle = Lifecycle::quitting;
         s.setup_status = StatusLine::failure(K::app_error, "boom");
       },
       still(Still::stopping)},
      {"offline before retry",
       [](AppSnapshot& s) {
         cloud(s);
         s.local = StatusLine::failure(K::search_service_stopped, "gone");
         s.upload = StatusLine::failure(K::upload_failed, "no");
       },
       still(Still::offline)},
      {"upload failure while backing up", [](AppSnapshot& s) { cloud(s); s.upload = StatusLine::failure(K::upload_failed, "no"); },
       still(Still::retry)},
      {"upload line ignored while signed out", [](AppSnapshot& s) { s.upload = StatusLine::failure(K::upload_failed, "no"); },
       still(Still::ready)},
      {"account error counts while signed out",
       [](AppSnapshot& s) { s.account_status = StatusLine::failure(K::sign_out_failed, "denied"); }, still(Still::retry)},
      {"account line without error ignored while signed out",
       [](AppSnapshot& s) { s.account_status = StatusLine::of(K::signing_out); }, still(Still::ready)},
      {"signing out activity", [](AppSnapshot& s) { s.activities.account = Activity::signing_out; }, still(Still::sign_in)},
      {"session expired while backing up",
       [](AppSnapshot& s) { cloud(s); s.account_status = StatusLine::of(K::session_expired); }, still(Still::sign_in)},
      {"cleanup failed while signed out", [](AppSnapshot& s) { s.cleanup = CleanupState::failed("x"); }, still(Still::ready)},
      {"cleanup failed while backing up", [](AppSnapshot& s) { cloud(s); s.cleanup = CleanupState::failed("x"); },
       still(Still::warning)},
      {"cleanup completed", [](AppSnapshot& s) { s.cleanup = CleanupState::of(CleanupState::Kind::completed, 1, 10); },
       still(Still::complete)},
      {"agent setup failed",
       [](AppSnapshot& s) { s.setup_status = StatusLine::host(K::agent_setup_failed, McpHost::codex, "x"); },
       still(Still::warning)},
      {"checking saved copies", [](AppSnapshot& s) { cloud(s); s.upload = StatusLine::of(K::checking_saved_copies); },
       still(Still::verify)},
      {"chats still changing", [](AppSnapshot& s) { cloud(s); s.upload = StatusLine::coverage(1, 2, 2, 1); },
       still(Still::queued)},
      {"nothing changing", [](AppSnapshot& s) { cloud(s); s.upload = StatusLine::coverage(2, 2, 2, 0); },
       still(Still::ready)},
      {"connecting an agent", [](AppSnapshot& s) { s.setup_status = StatusLine::host(K::connecting_agent, McpHost::codex); },
       still(Still::update)},
      {"installing an MCP entry", [](AppSnapshot& s) { s.activities.setup = Activity::installing_mcp; },
       still(Still::update)},
      {"agent setup updated", [](AppSnapshot& s) { s.setup_status = StatusLine::of(K::agent_setup_updated); },
       still(Still::complete)},
      {"starting", [](AppSnapshot& s) { s.lifecycle = Lifecycle::starting; }, animated},
      {"catalog not loaded", [](AppSnapshot& s) { s.catalog_loaded = false; }, animated},
      {"chat page loading", [](AppSnapshot& s) { s.chat_page.loading = true; }, animated},
      {"scanning", [](AppSnapshot& s) { s.activities.scan = Activity::scanning; }, animated},
      {"indexing", [](AppSnapshot& s) { s.local = StatusLine::of(K::local_indexing); }, animated},
      {"discovering", [](AppSnapshot& s) { s.local = StatusLine::of(K::discovering_chats); }, animated},
      {"search service starting", [](AppSnapshot& s) { s.local = StatusLine::of(K::search_service_starting); }, animated},
      {"checking indexed chats does not move", [](AppSnapshot& s) { s.local = StatusLine::of(K::checking_indexed_chats); },
       still(Still::ready)},
      {"uploading", [](AppSnapshot& s) { cloud(s); s.upload = StatusLine::of(K::upload_progress); }, animated},
      {"cleaning up while backing up",
       [](AppSnapshot& s) {
         cloud(s);
         s.upload = StatusLine::coverage(2, 2, 2, 0);
         s.activities.cleanup = Activity::cleaning_up;
       },
       animated},
      {"cleaning up while signed out", [](AppSnapshot& s) { s.activities.cleanup = Activity::cleaning_up; },
       still(Still::ready)},
  };
  for (const Case& c : cases) {
    AppSnapshot snapshot = settled();
    c.edit(snapshot);
    EXPECT_EQ(presentation(snapshot), c.expected) << c.name;
  }
}

TEST(TrayPresentation, InitialSnapshotAnimates) {
  EXPECT_TRUE(presentation(AppSnapshot::initial()).is_animated());
  EXPECT_EQ(Presentation::animated().accessibility_label(), "Norvane is working");
}

TEST(TrayPresentation, ImageNamesAndLabels) {
  const struct {
    Still still;
    std::string_view name;
    std::string_view label;
  } table[] = {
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
  };
  for (const auto& row : table) {
    EXPECT_EQ(image_name(row.still), row.name);
    EXPECT_EQ(Presentation::still(row.still).accessibility_label(), row.label);
    EXPECT_EQ(still_named(row.name), row.still);
  }
  EXPECT_EQ(still_named("VellicaneTray"), std::nullopt);
  EXPECT_EQ(frame_name(0), "VellicaneTrayAnimation01Template");
  EXPECT_EQ(frame_name(8), "VellicaneTrayAnimation09Template");
}

}  // namespace
}  // namespace norvane::ui::tray
