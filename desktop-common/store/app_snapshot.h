#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"
#include "desktop-common/model/chat_entry.h"
#include "desktop-common/store/cleanup_records.h"
#include "desktop-common/store/notification.h"
#include "desktop-common/store/page_records.h"
#include "desktop-common/store/project_records.h"
#include "desktop-common/store/search_records.h"
#include "desktop-common/store/service_state.h"
#include "desktop-common/store/status_line.h"

namespace norvane::desktop {

// The user's upload-everything choice: "cloud" backs every local chat up, "local" only the
// selected ones.
enum class BackupMode : std::uint8_t { local, cloud };
inline constexpr std::array<std::string_view, 2> kBackupModeNames{"local", "cloud"};

// Signed out, or signed in with the account and its backup mode.
struct SessionMode {
  struct SignedIn {
    std::string account;
    BackupMode backup = BackupMode::local;
    friend bool operator==(const SignedIn&, const SignedIn&) = default;
  };
  std::optional<SignedIn> signed_in;

  static SessionMode signed_out() { return {}; }
  static SessionMode signed_in_as(std::string account, BackupMode backup) {
    SessionMode mode;
    mode.signed_in = SignedIn{std::move(account), backup};
    return mode;
  }
  friend bool operator==(const SessionMode&, const SessionMode&) = default;
};

constexpr auto codec_schema(codec::Type<BackupMode>) { return codec::strings<BackupMode>(kBackupModeNames); }

// How a session mode travels: {"status":"signed_out"}, or {"status":"signed_in","account":…,
// "backup":…}.
enum class SessionStatus : std::uint8_t { signed_out, signed_in };
struct SessionRecord {
  SessionStatus status = SessionStatus::signed_out;
  std::string account;
  BackupMode backup = BackupMode::local;
};
constexpr auto codec_schema(codec::Type<SessionStatus>) {
  return codec::strings<SessionStatus>({"signed_out", "signed_in"});
}
constexpr auto codec_schema(codec::Type<SessionRecord>) {
  using R = SessionRecord;
  return codec::selected<R>(
      "internally tagged enum SessionMode", "status", &R::status,
      [](SessionStatus status) -> std::size_t { return static_cast<std::size_t>(status); }, codec::fields<R>(),
      codec::fields<R>(codec::required("account", &R::account), codec::required("backup", &R::backup)));
}

SessionRecord session_record(const SessionMode& mode);
SessionMode session_mode(SessionRecord&& record);
using SessionModeCodec = codec::AsRecordCodec<SessionMode, SessionRecord, &session_record, &session_mode>;

// Everything the interface shows, in one record. Fields in declaration (and writing) order.
struct AppSnapshot {
  std::string instance_id;
  std::uint64_t revision = 0;
  Lifecycle lifecycle = Lifecycle::starting;
  SessionMode session;
  std::uint64_t account_generation = 0;
  Activities activities;
  std::uint64_t preferences_pending = 0;
  UpdaterState updater;
  McpUpdate mcp;
  McpSetup mcp_setup;
  StatusLine local = StatusLine::of(StatusKind::local_not_started);
  TurboIndexing turbo;
  StatusLine upload = StatusLine::of(StatusKind::sign_in_to_upload);
  std::optional<StatusLine> account_status;
  std::optional<StatusLine> setup_status;
  std::vector<ChatEntry> chats;
  std::vector<ChatSearchResult> search_results;
  std::vector<SearchNotice> search_notices;
  PageState chat_page;
  std::vector<ProjectEntry> projects;
  PageState project_page;
  std::optional<ChatEntry> selected_chat;
  RelatedChats related;
  bool catalog_loaded = false;
  std::uint64_t catalog_total = 0;
  CleanupUpdate cleanup;
  std::vector<ChatEntry> cleanup_chats;
  PageState cleanup_page;
  CleanupScope cleanup_scope = CleanupScope::all;
  std::vector<Notification> notifications;

  // The starting snapshot, with a newly drawn instance id.
  static AppSnapshot initial();

  friend bool operator==(const AppSnapshot&, const AppSnapshot&) = default;
};

// Keys added after the first snapshots (setup, turbo and cleanup listing) default when missing.
constexpr auto codec_schema(codec::Type<AppSnapshot>) {
  using S = AppSnapshot;
  namespace c = codec;
  return c::record<S>(
             "struct AppSnapshot", c::open, c::required("instance_id", &S::instance_id),
             c::required("revision", &S::revision), c::required("lifecycle", &S::lifecycle),
             c::required<SessionModeCodec>("session", &S::session),
             c::required("account_generation", &S::account_generation), c::required("activities", &S::activities),
             c::required("preferences_pending", &S::preferences_pending), c::required("updater", &S::updater),
             c::required("mcp", &S::mcp), c::defaulted("mcp_setup", &S::mcp_setup), c::required("local", &S::local),
             c::defaulted("turbo", &S::turbo), c::required("upload", &S::upload),
             c::null_when_none("account_status", &S::account_status),
             c::null_when_none("setup_status", &S::setup_status), c::required("chats", &S::chats),
             c::required("search_results", &S::search_results), c::required("search_notices", &S::search_notices),
             c::required("chat_page", &S::chat_page), c::required("projects", &S::projects),
             c::required("project_page", &S::project_page), c::null_when_none("selected_chat", &S::selected_chat),
             c::required("related", &S::related), c::required("catalog_loaded", &S::catalog_loaded),
             c::required("catalog_total", &S::catalog_total), c::required("cleanup", &S::cleanup),
             c::defaulted("cleanup_chats", &S::cleanup_chats), c::defaulted("cleanup_page", &S::cleanup_page),
             c::defaulted("cleanup_scope", &S::cleanup_scope), c::required("notifications", &S::notifications))
      .objects_only();
}

// The 36-character lowercase hyphenated text of a new random (version 4) UUID.
std::string new_instance_id();

// One compact JSON object with all 30 keys. Fails only on a path that is not valid UTF-8.
Status append_json(std::string& out, const AppSnapshot& snapshot);
Result<std::string> write_snapshot(const AppSnapshot& snapshot);

void append_json(std::string& out, const SessionMode& session);

// Reads a snapshot from a value read in document order (so repeated keys can be refused).
Result<AppSnapshot> read_app_snapshot(const common::json::Value& value);
Result<AppSnapshot> read_app_snapshot_text(std::string_view text);
Result<SessionMode> read_session_mode(const common::json::Value& value);

}  // namespace norvane::desktop
