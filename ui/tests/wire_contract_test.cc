// The service writes every record with its own writer; the interface reads it back with its own
// reader. Each variant goes through both, so neither side can change a key or a text alone.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "common/json/reader.h"
#include "desktop-common/model/project_info.h"
#include "desktop-common/store/app_snapshot.h"
#include "ui/records/reader.h"
#include "ui/records/snapshot.h"

namespace norvane {
namespace {

namespace d = desktop;

template <typename T>
T read_back(const std::string& json) {
  auto value = ui::read_record<T>(boost::json::parse(json));
  EXPECT_TRUE(value.ok()) << json << ": " << (value.ok() ? "" : value.error().message());
  return value.ok() ? *value : T{};
}

d::StatusLine service_line(d::StatusKind kind) {
  d::IndexMetrics index{d::ProgressCount{3, 9}, 4, 1, 7, 2};
  d::UploadMetrics upload{10, 9, 3, 4, 2};
  switch (d::payload_of(kind)) {
    case d::StatusPayload::none: return d::StatusLine::of(kind);
    case d::StatusPayload::error: return d::StatusLine::failure(kind, "it/failed");
    case d::StatusPayload::index_metrics: return d::StatusLine::index(kind, index);
    case d::StatusPayload::index_metrics_error: return d::StatusLine::index_failure(kind, index, "it/failed");
    case d::StatusPayload::upload_metrics: return d::StatusLine::upload(kind, upload);
    case d::StatusPayload::coverage: return d::StatusLine::backup_coverage({5, 8, 9, 1});
    case d::StatusPayload::host: return d::StatusLine::connecting_agent(d::McpTarget::claude_code);
    case d::StatusPayload::host_error: return d::StatusLine::agent_setup_failed(d::McpTarget::claude_code, "it/failed");
  }
  return {};
}

TEST(WireContract, All31StatusKinds) {
  for (std::size_t i = 0; i < d::kStatusKindCount; ++i) {
    auto kind = static_cast<d::StatusKind>(i);
    std::string json;
    d::append_json(json, service_line(kind));
    ui::StatusLine line = read_back<ui::StatusLine>(json);
    SCOPED_TRACE(json);
    EXPECT_EQ(ui::text_of(line.kind()), d::to_string(kind));
    switch (d::payload_of(kind)) {
      case d::StatusPayload::index_metrics:
      case d::StatusPayload::index_metrics_error:
        EXPECT_EQ(*line.index_metrics(), (ui::IndexMetrics{ui::ProgressCount{3, 9}, 4, 1, 7, 2}));
        break;
      case d::StatusPayload::upload_metrics: EXPECT_EQ(*line.upload_metrics(), (ui::UploadMetrics{10, 9, 3, 4, 2})); break;
      case d::StatusPayload::coverage: EXPECT_EQ(*line.coverage_counts(), (ui::status_data::Coverage{5, 8, 9, 1})); break;
      case d::StatusPayload::host:
      case d::StatusPayload::host_error: EXPECT_EQ(line.agent(), ui::McpHost::claude_code); break;
      default: break;
    }
    bool carries_error = d::payload_of(kind) == d::StatusPayload::error ||
                         d::payload_of(kind) == d::StatusPayload::index_metrics_error ||
                         d::payload_of(kind) == d::StatusPayload::host_error;
    EXPECT_EQ(line.diagnostic(), carries_error ? std::optional<std::string>("it/failed") : std::nullopt);
  }
}

TEST(WireContract, SevenNotificationKinds) {
  const d::NotificationKind kinds[] = {
      d::NotificationKind::copied(d::CopySubject::chat_id),
      d::NotificationKind::login_item_registration_failed(std::nullopt),
      d::NotificationKind::login_item_check_failed("why"),
      d::NotificationKind::view_unavailable(),
      d::NotificationKind::action_failed("why"),
      d::NotificationKind::preference_save_failed("why"),
      d::NotificationKind::restart_required(d::McpTarget::claude_code),
  };
  const ui::NotificationKind expected[] = {
      ui::NotificationKind::copied(ui::CopySubject::chat_id),
      ui::NotificationKind::login_item_registration_failed(std::nullopt),
      ui::NotificationKind::login_item_check_failed("why"),
      ui::NotificationKind::view_unavailable(),
      ui::NotificationKind::action_failed("why"),
      ui::NotificationKind::preference_save_failed("why"),
      ui::NotificationKind::restart_required(ui::McpHost::claude_code),
  };
  for (std::size_t i = 0; i < std::size(kinds); ++i) {
    std::string json;
    d::append_json(json, d::Notification{i, kinds[i], 12.5});
    auto notification = read_back<ui::AppNotification>(json);
    EXPECT_EQ(notification, (ui::AppNotification{i, expected[i], 12.5})) << json;
    // The interface's own publish_notification object reads back on the service side too.
    std::string written;
    expected[i].append_json(written);
    auto parsed = d::read_notification_kind(*common::json::read(written, common::json::kOwnRecord));
    ASSERT_TRUE(parsed.ok()) << written;
    EXPECT_EQ(*parsed, kinds[i]) << written;
  }
}

TEST(WireContract, SixProjectKindsAndRevisions) {
  const d::ProjectInfo projects[] = {
      d::GithubProject{"octo", "tool"},      d::RemoteProject{"git.example:22", "team/tool"},
      d::LocalRepositoryProject{"/w/app/.git"}, d::LocalDirectoryProject{"/w/dir"},
      d::StandaloneProject{},                d::UnavailableProject{},
  };
  const ui::ProjectInfo expected[] = {
      ui::ProjectInfo::github("octo", "tool"),        ui::ProjectInfo::remote("git.example:22", "team/tool"),
      ui::ProjectInfo::local_repository("/w/app/.git"), ui::ProjectInfo::local_directory("/w/dir"),
      ui::ProjectInfo::standalone(),                  ui::ProjectInfo::unavailable(),
  };
  for (std::size_t i = 0; i < std::size(projects); ++i) {
    std::string json;
    ASSERT_TRUE(d::append_json(json, projects[i]).ok());
    EXPECT_EQ(read_back<ui::ProjectInfo>(json), expected[i]) << json;
    EXPECT_EQ(expected[i].id(), d::project_key(projects[i]));
  }
  for (const d::RevisionInfo& revision : {d::RevisionInfo(d::GitRevision{"main", "0123abcd"}),
                                          d::RevisionInfo(d::GitRevision{std::nullopt, "0123abcd"}),
                                          d::RevisionInfo(d::UnavailableRevision{})}) {
    std::string json;
    d::append_json(json, revision);
    ui::RevisionInfo read = read_back<ui::RevisionInfo>(json);
    if (const auto* git = std::get_if<d::GitRevision>(&revision)) {
      EXPECT_EQ(read, ui::RevisionInfo::git(git->branch, git->commit)) << json;
    } else {
      EXPECT_EQ(read, ui::RevisionInfo::unavailable());
    }
  }
}

TEST(WireContract, SixCleanupStates) {
  using K = ui::CleanupState::Kind;
  const std::pair<d::CleanupUpdate, ui::CleanupState> cases[] = {
      {d::CleanupUpdate::idle(), ui::CleanupState::of(K::idle)},
      {d::CleanupUpdate::checking(), ui::CleanupState::of(K::checking)},
      {d::CleanupUpdate::removing(2, 300), ui::CleanupState::of(K::removing, 2, 300)},
      {d::CleanupUpdate::ready(3, 18446744073709551615ull), ui::CleanupState::of(K::ready, 3, 18446744073709551615ull)},
      {d::CleanupUpdate::completed(4, 500), ui::CleanupState::of(K::completed, 4, 500)},
      {d::CleanupUpdate::failed("no/space"), ui::CleanupState::failed("no/space")},
  };
  for (const auto& [service, expected] : cases) {
    std::string json;
    d::append_json(json, service);
    EXPECT_EQ(read_back<ui::CleanupState>(json), expected) << json;
  }
}

d::ChatEntry service_chat(std::string id) {
  d::ChatEntry chat;
  chat.id = std::move(id);
  chat.source = d::AgentSource::claude_code;
  chat.title = "A title with / and \xE2\x80\xA8 inside";
  chat.subagent = d::SubagentInfo{"codex/p", "root/worker_b", "Ada"};
  chat.project = d::GithubProject{"octo", "tool"};
  chat.revision = d::GitRevision{std::nullopt, "0123abcd"};
  chat.local = true;
  chat.index_status = d::IndexStatus::failed;
  chat.archive_status = d::ArchiveStatus::unsupported;
  chat.project_path = "/w/app";
  return chat;
}

TEST(WireContract, WholeSnapshotWithAll30Keys) {
  d::AppSnapshot s = d::AppSnapshot::initial();
  s.revision = 18446744073709551615ull;
  s.lifecycle = d::Lifecycle::regular;
  s.session = d::SessionMode::signed_in_as("me@example.com", d::BackupMode::cloud);
  s.activities.scan = d::Activity::scanning;
  s.preferences_pending = 2;
  s.updater = {true, 3, 2};
  s.mcp = {d::McpStatus::missing, d::McpStatus::check_failed};
  s.mcp_setup.claude_code = true;
  s.turbo = {true, 12.5f, 1 << 20};
  s.account_status = d::StatusLine::of(d::StatusKind::session_expired);
  s.chats = {service_chat("claude-code/a")};
  s.search_results = {d::ChatSearchResult{"m1", service_chat("claude-code/b"), "user", "2026-01-02T03:04:05+00:00", "hit"}};
  s.search_notices = {d::SearchNotice::local_index({d::IndexCoverageKind::stale, 12}),
                      d::SearchNotice::remote_unavailable(d::RemoteSearchNotice::timed_out)};
  s.projects = {d::ProjectEntry{"github:octo/tool", std::nullopt, 2, {{"/w/.codex/worktrees/a1/app", 1, "/w/app", "main"}}}};
  s.chat_page.error = d::PageFailure{"bad"};
  s.chat_page.project_id = "github:octo/tool";
  s.chat_page.filter = d::ChatFilter::uploaded;
  s.chat_page.total = 1;
  s.chat_page.total_hits = 143;
  s.selected_chat = service_chat("claude-code/c");
  s.related.parent = service_chat("claude-code/p");
  s.catalog_loaded = true;
  s.catalog_total = 7;
  s.cleanup = d::CleanupUpdate::ready(1, 2);
  s.cleanup_scope = d::CleanupScope::ninety_days;
  s.notifications = {d::Notification{9, d::NotificationKind::copied(d::CopySubject::commit), 1.5}};

  auto line = d::write_snapshot(s);
  ASSERT_TRUE(line.ok());
  ASSERT_EQ(boost::json::parse(*line).as_object().size(), 30u);
  auto decoded = ui::decode_snapshot(*line);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message();
  const ui::AppSnapshot& u = *decoded;
  EXPECT_EQ(u.instance_id, s.instance_id);
  EXPECT_EQ(u.revision, s.revision);
  EXPECT_EQ(u.lifecycle, ui::Lifecycle::regular);
  EXPECT_EQ(u.account(), "me@example.com");
  EXPECT_TRUE(u.upload_all());
  EXPECT_EQ(u.activity(), ui::Activity::scanning);
  EXPECT_EQ(u.preferences_pending, 2);
  EXPECT_EQ(u.updater, (ui::UpdaterState{true, 3, 2}));
  EXPECT_EQ(u.mcp, (ui::McpUpdate{ui::McpState::missing, ui::McpState::check_failed}));
  EXPECT_TRUE(u.mcp_setup.claude_code);
  EXPECT_EQ(u.turbo, (ui::TurboIndexing{true, 12.5, 1 << 20}));
  EXPECT_EQ(u.account_status, ui::StatusLine::of(ui::StatusKind::session_expired));
  EXPECT_FALSE(u.setup_status);
  ASSERT_EQ(u.chats.size(), 1u);
  const ui::Chat& chat = u.chats[0];
  EXPECT_EQ(chat.title, s.chats[0].title);
  EXPECT_EQ(chat.source, ui::AgentSource::claude_code);
  EXPECT_EQ(chat.subagent, (ui::SubagentInfo{"codex/p", "root/worker_b", "Ada"}));
  EXPECT_EQ(chat.revision, ui::RevisionInfo::git(std::nullopt, "0123abcd"));
  EXPECT_EQ(chat.worktree_path, "/w/app");
  EXPECT_EQ(chat.index_status, ui::IndexStatus::failed);
  EXPECT_EQ(chat.archive_status, ui::ArchiveStatus::unsupported);
  ASSERT_EQ(u.search_results->size(), 1u);
  EXPECT_EQ((*u.search_results)[0].timestamp, "2026-01-02T03:04:05+00:00");
  ASSERT_EQ(u.search_notices.size(), 2u);
  EXPECT_EQ(u.search_notices[0].text(), "The local index was last checked 12 minutes ago.");
  EXPECT_EQ(ui::make_group(u.projects[0]).name, "Project unavailable");
  EXPECT_EQ(u.projects[0].worktrees[0].branch, "main");
  EXPECT_EQ(u.chat_page.error->diagnostic(), "bad");
  EXPECT_EQ(u.chat_page.project_id, "github:octo/tool");
  EXPECT_EQ(u.chat_page.filter, ui::ChatFilter::uploaded);
  // The page's own count stays the shown hits; the search's count of every hit travels beside it.
  EXPECT_EQ(u.chat_page.total, 1);
  EXPECT_EQ(u.chat_page.total_hits, 143);
  EXPECT_EQ(u.project_page.total_hits, std::nullopt);
  EXPECT_EQ(u.selected_chat->id, "claude-code/c");
  EXPECT_EQ(u.related.parent->id, "claude-code/p");
  EXPECT_TRUE(u.catalog_loaded);
  EXPECT_EQ(u.catalog_total, 7);
  EXPECT_EQ(u.cleanup, ui::CleanupState::of(ui::CleanupState::Kind::ready, 1, 2));
  EXPECT_EQ(u.cleanup_scope, ui::CleanupScope::ninety_days);
  EXPECT_EQ(u.notifications, (std::vector<ui::AppNotification>{{9, ui::NotificationKind::copied(ui::CopySubject::commit), 1.5}}));

  // The service's starting snapshot reads too.
  EXPECT_TRUE(ui::decode_snapshot(*d::write_snapshot(d::AppSnapshot::initial())).ok());
}

}  // namespace
}  // namespace norvane
