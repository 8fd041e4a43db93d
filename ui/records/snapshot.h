/*
 * Declares the snapshot the interface reads from each service line, together with the enumerations
 * and records nested in it, and ties each type to a codec table through a codec_schema overload.
 * The reader finds these tables by argument-dependent lookup on c::Type<T>. It then reads the
 * fields in table order, reads SessionMode tag first, and maps enumeration texts to values by
 * their index in the table. decode_snapshot turns each line into a whole new AppSnapshot.
 * AppSnapshot's member defaults therefore matter only for initial() and as the starting value that
 * reading overwrites.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/codec/codec.h"
#include "common/result.h"
#include "ui/records/agents.h"
#include "ui/records/chat.h"
#include "ui/records/cleanup.h"
#include "ui/records/notices.h"
#include "ui/records/pages.h"
#include "ui/records/status_line.h"

// The interface's mirror of the service: one snapshot per line, replacing the previous one whole.
namespace norvane::ui {

namespace c = common::codec;

enum class Lifecycle : std::uint8_t { starting, regular, quitting };
// The reader casts a text's table index to the enumeration, and text_of indexes the table by
// value, so the text order must match the enumerator order: "starting" is 0.
constexpr auto codec_schema(c::Type<Lifecycle>) { return c::strings<Lifecycle>({"starting", "regular", "quitting"}); }

enum class BackupMode : std::uint8_t { local, cloud };
constexpr auto codec_schema(c::Type<BackupMode>) { return c::strings<BackupMode>({"local", "cloud"}); }

// Has no fields, so once the tag selects it, any other keys in the object are passed over.
struct SignedOut {
  friend bool operator==(const SignedOut&, const SignedOut&) = default;
};
struct SignedIn {
  std::string account;
  BackupMode backup = BackupMode::local;
  friend bool operator==(const SignedIn&, const SignedIn&) = default;
};
constexpr auto codec_schema(c::Type<SignedOut>) { return c::record<SignedOut>("SignedOut", c::open); }
constexpr auto codec_schema(c::Type<SignedIn>) {
  // Both keys are required; a line without a backup mode fails at "session.backup".
  return c::record<SignedIn>("SignedIn", c::open, c::required("account", &SignedIn::account),
                             c::required("backup", &SignedIn::backup));
}
// The tag under "status" picks the alternative by position: "signed_out" gives index 0 (SignedOut)
// and "signed_in" gives index 1 (SignedIn). The tag list must stay in the variant's alternative
// order.
struct SessionMode : std::variant<SignedOut, SignedIn> {
  using variant::variant;
  // nullopt when signed out; otherwise a copy of the account text.
  std::optional<std::string> account() const;
  // Signed in with backup "cloud".
  bool upload_all() const;
};
constexpr auto codec_schema(c::Type<SessionMode>) {
  return c::tagged<SessionMode>("SessionMode", "status", {"signed_out", "signed_in"});
}

// The enumerator order must match the text table below, since values are read and written by
// index.
enum class Activity : std::uint8_t { starting, idle, scanning, signing_in, signing_out, cleaning_up, installing_mcp };
constexpr auto codec_schema(c::Type<Activity>) {
  return c::strings<Activity>(
      {"starting", "idle", "scanning", "signing_in", "signing_out", "cleaning_up", "installing_mcp"});
}

// Four independent slots. activity() checks account, then cleanup, then setup, and falls back to
// scan. For example, an idle account with cleanup at cleaning_up and setup at installing_mcp gives
// cleaning_up.
struct Activities {
  Activity account = Activity::idle;
  Activity scan = Activity::idle;
  Activity cleanup = Activity::idle;
  Activity setup = Activity::idle;
  friend bool operator==(const Activities&, const Activities&) = default;
};
constexpr auto codec_schema(c::Type<Activities>) {
  return c::record<Activities>("Activities", c::open, c::required("account", &Activities::account),
                               c::required("scan", &Activities::scan), c::required("cleanup", &Activities::cleanup),
                               c::required("setup", &Activities::setup));
}

struct UpdaterState {
  bool available = false;
  // Both ids are read as UInt64, so a negative value fails the line. With request_id 4 and
  // completed_id 3 a check is pending and can_check() is false.
  std::uint64_t request_id = 0;
  std::uint64_t completed_id = 0;
  // Available with no check pending.
  bool can_check() const { return available && request_id == completed_id; }
  friend bool operator==(const UpdaterState&, const UpdaterState&) = default;
};
constexpr auto codec_schema(c::Type<UpdaterState>) {
  return c::record<UpdaterState>("UpdaterState", c::open, c::required("available", &UpdaterState::available),
                                 c::required("request_id", &UpdaterState::request_id),
                                 c::required("completed_id", &UpdaterState::completed_id));
}

struct TurboIndexing {
  bool enabled = false;
  // An integer JSON value such as 12 is also accepted here and converted to double.
  double cpu_percent = 0;
  std::uint64_t memory_bytes = 0;
  friend bool operator==(const TurboIndexing&, const TurboIndexing&) = default;
};
constexpr auto codec_schema(c::Type<TurboIndexing>) {
  return c::record<TurboIndexing>("TurboIndexing", c::open, c::required("enabled", &TurboIndexing::enabled),
                                  c::required("cpu_percent", &TurboIndexing::cpu_percent),
                                  c::required("memory_bytes", &TurboIndexing::memory_bytes));
}

struct AppSnapshot {
  // Shows only in initial(). Every decoded line must carry instance_id, since its key is required.
  std::string instance_id = "preview";
  std::uint64_t revision = 0;
  Lifecycle lifecycle = Lifecycle::starting;
  SessionMode session;
  std::uint64_t account_generation = 0;
  Activities activities;
  // Read as a signed Int, so a value above the int64 range fails with "integer out of range for
  // Int".
  std::int64_t preferences_pending = 0;
  UpdaterState updater;
  McpUpdate mcp;
  McpSetup mcp_setup;
  StatusLine local = StatusLine::of(StatusKind::local_not_started);
  TurboIndexing turbo;
  StatusLine upload = StatusLine::of(StatusKind::sign_in_to_upload);
  // The optional members are read under omitted_when_none: a missing or null key leaves them as
  // nullopt.
  std::optional<StatusLine> account_status;
  std::optional<StatusLine> setup_status;
  std::vector<Chat> chats;
  // Absence is kept distinct from an empty result list.
  std::optional<std::vector<ChatSearchResult>> search_results;
  std::vector<SearchNotice> search_notices;
  std::vector<ChatProjectEntry> projects;
  PageState chat_page;
  PageState project_page;
  std::optional<Chat> selected_chat;
  RelatedChats related;
  std::int64_t catalog_total = 0;
  bool catalog_loaded = false;
  CleanupState cleanup;
  std::vector<Chat> cleanup_chats;
  PageState cleanup_page;
  CleanupScope cleanup_scope = CleanupScope::all;
  std::vector<AppNotification> notifications;

  // What the interface shows before the service's first line (created once, shared).
  static const AppSnapshot& initial();

  // Forwards to session, so the result is nullopt whenever the mode is SignedOut.
  std::optional<std::string> account() const { return session.account(); }
  bool upload_all() const { return session.upload_all(); }
  // `installing` while that agent's setup runs, else its reported state.
  McpState connection_state(McpHost host) const;
  // The first of account, cleanup and setup that is not idle, else scan.
  Activity activity() const;

  friend bool operator==(const AppSnapshot&, const AppSnapshot&) = default;
};

namespace snapshot_table {
using S = AppSnapshot;
// Each of the 30 AppSnapshot members has one entry here. The optional ones are omitted_when_none
// and all others are required. The reader walks these entries in this order and stops at the first
// failure, so an error names the earliest failing key in this list, not in the line. The record's
// own check runs only after every field has been read.
constexpr auto schema() {
  return c::record<S>(
      "AppSnapshot", c::open, c::required("instance_id", &S::instance_id), c::required("revision", &S::revision),
      c::required("lifecycle", &S::lifecycle), c::required("session", &S::session),
      c::required("account_generation", &S::account_generation), c::required("activities", &S::activities),
      c::required("preferences_pending", &S::preferences_pending), c::required("updater", &S::updater),
      c::required("mcp", &S::mcp), c::required("mcp_setup", &S::mcp_setup), c::required("local", &S::local),
      c::required("turbo", &S::turbo), c::required("upload", &S::upload),
      c::omitted_when_none("account_status", &S::account_status),
      c::omitted_when_none("setup_status", &S::setup_status), c::required("chats", &S::chats),
      c::omitted_when_none("search_results", &S::search_results),
      c::required("search_notices", &S::search_notices), c::required("projects", &S::projects),
      c::required("chat_page", &S::chat_page), c::required("project_page", &S::project_page),
      c::omitted_when_none("selected_chat", &S::selected_chat), c::required("related", &S::related),
      c::required("catalog_total", &S::catalog_total), c::required("catalog_loaded", &S::catalog_loaded),
      c::required("cleanup", &S::cleanup), c::required("cleanup_chats", &S::cleanup_chats),
      c::required("cleanup_page", &S::cleanup_page), c::required("cleanup_scope", &S::cleanup_scope),
      c::required("notifications", &S::notifications));
}
}  // namespace snapshot_table
constexpr auto codec_schema(c::Type<AppSnapshot>) { return snapshot_table::schema(); }

// One line's bytes as a snapshot, under the interface's reading rules; a failure anywhere fails
// the whole line.
Result<AppSnapshot> decode_snapshot(std::string_view line);

}  // namespace norvane::ui
