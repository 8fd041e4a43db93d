/*
 * Converts the desktop AppSnapshot to and from JSON. Key names live in kFields, indexed by the
 * Field enum, so the two must keep the same order. The writer emits all thirty keys in that order.
 * The reader requires most of them but lets mcp_setup, turbo and the cleanup chat list, page and
 * scope be absent, which leaves the snapshot's defaults in place. Each nested part goes through
 * its own append_json and read_* function, and new_instance_id gives each fresh snapshot a random
 * UUID.
 */
#include "desktop-common/app_snapshot.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "common/json/read_error.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "desktop-common/record_fields.h"
#include "desktop-common/record_writer.h"

namespace norvane::desktop {

namespace json = common::json;
using json::Value;
using record::Fields;
using record::ObjectWriter;

namespace {

// These are positions in kFields, and Fields::of, required, get and optional take these indices. A
// new key must be added at the same place in both lists.
enum Field : std::size_t {
  kInstanceId,
  kRevision,
  kLifecycle,
  kSession,
  kAccountGeneration,
  kActivities,
  kPreferencesPending,
  kUpdater,
  kMcp,
  kMcpSetup,
  kLocal,
  kTurbo,
  kUpload,
  kAccountStatus,
  kSetupStatus,
  kChats,
  kSearchResults,
  kSearchNotices,
  kChatPage,
  kProjects,
  kProjectPage,
  kSelectedChat,
  kRelated,
  kCatalogLoaded,
  kCatalogTotal,
  kCleanup,
  kCleanupChats,
  kCleanupPage,
  kCleanupScope,
  kNotifications,
};

constexpr std::array<std::string_view, 30> kFields{
    "instance_id",    "revision",       "lifecycle",      "session",         "account_generation",
    "activities",     "preferences_pending", "updater",   "mcp",             "mcp_setup",
    "local",          "turbo",          "upload",         "account_status",  "setup_status",
    "chats",          "search_results", "search_notices", "chat_page",       "projects",
    "project_page",   "selected_chat",  "related",        "catalog_loaded",  "catalog_total",
    "cleanup",        "cleanup_chats",  "cleanup_page",   "cleanup_scope",   "notifications",
};

// The tag index read back is the position in this list: 0 means signed out and 1 means signed in.
constexpr std::array<std::string_view, 2> kSessionStatuses{"signed_out", "signed_in"};
// Index 0 is the tag itself; account and backup are read as fields 1 and 2.
constexpr std::array<std::string_view, 3> kSignedInKeys{"status", "account", "backup"};

// Writes the items as a JSON array with commas only between elements, so an empty vector gives
// "[]" and two items give "[a,b]".
template <typename T, typename Append>
Status append_list(std::string& out, const std::vector<T>& items, Append&& append) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    // The call is chosen at compile time: writers returning void are simply called, and those
    // returning Status are passed to NORVANE_CHECK.
    if constexpr (std::is_same_v<decltype(append(out, items[i])), void>) {
      append(out, items[i]);
    } else {
      NORVANE_CHECK(append(out, items[i]));
    }
  }
  out.push_back(']');
  return {};
}

Status append_entry(std::string& out, const ChatEntry& entry) { return append_json(out, entry); }
Status append_result(std::string& out, const ChatSearchResult& result) { return append_json(out, result); }
void append_notice(std::string& out, const SearchNotice& notice) { append_json(out, notice); }
void append_project(std::string& out, const ProjectEntry& project) { append_json(out, project); }
void append_notification(std::string& out, const Notification& notification) { append_json(out, notification); }

// A missing value pointer gives an empty optional rather than an error; a present value must parse
// as a status line.
Result<std::optional<StatusLine>> read_optional_line(const Value* value) {
  if (!value) return std::optional<StatusLine>();
  return std::optional<StatusLine>(NORVANE_TRY(read_status_line(*value)));
}

}  // namespace

std::string new_instance_id() {
  // One generator per thread: drawing from it is not thread-safe, and seeding it is costly.
  thread_local boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

// Only instance_id is set, and every other field keeps its default. Each call draws a new UUID.
AppSnapshot AppSnapshot::initial() {
  AppSnapshot snapshot;
  snapshot.instance_id = new_instance_id();
  return snapshot;
}

void append_json(std::string& out, const SessionMode& session) {
  ObjectWriter w(out);
  if (session.signed_in) {
    w.text("status", "signed_in");
    w.text("account", session.signed_in->account);
    // The backup enum indexes kBackupModeNames, the same table read_enum uses when reading, so the
    // enum's values must stay aligned with that table.
    w.text("backup", kBackupModeNames[static_cast<std::size_t>(session.signed_in->backup)]);
  } else {
    w.text("status", "signed_out");
  }
  w.end();
}

// Optional parts are written as an explicit null rather than left out, so a written snapshot
// always carries every kFields key in that order.
Status append_json(std::string& out, const AppSnapshot& s) {
  ObjectWriter w(out);
  w.text("instance_id", s.instance_id);
  w.u64("revision", s.revision);
  append_json(w.key("lifecycle"), s.lifecycle);
  append_json(w.key("session"), s.session);
  w.u64("account_generation", s.account_generation);
  append_json(w.key("activities"), s.activities);
  w.u64("preferences_pending", s.preferences_pending);
  append_json(w.key("updater"), s.updater);
  append_json(w.key("mcp"), s.mcp);
  append_json(w.key("mcp_setup"), s.mcp_setup);
  append_json(w.key("local"), s.local);
  append_json(w.key("turbo"), s.turbo);
  append_json(w.key("upload"), s.upload);
  if (s.account_status) {
    append_json(w.key("account_status"), *s.account_status);
  } else {
    w.null("account_status");
  }
  if (s.setup_status) {
    append_json(w.key("setup_status"), *s.setup_status);
  } else {
    w.null("setup_status");
  }
  NORVANE_CHECK(append_list(w.key("chats"), s.chats, append_entry));
  NORVANE_CHECK(append_list(w.key("search_results"), s.search_results, append_result));
  NORVANE_CHECK(append_list(w.key("search_notices"), s.search_notices, append_notice));
  append_json(w.key("chat_page"), s.chat_page);
  NORVANE_CHECK(append_list(w.key("projects"), s.projects, append_project));
  append_json(w.key("project_page"), s.project_page);
  if (s.selected_chat) {
    NORVANE_CHECK(append_json(w.key("selected_chat"), *s.selected_chat));
  } else {
    w.null("selected_chat");
  }
  NORVANE_CHECK(append_json(w.key("related"), s.related));
  w.boolean("catalog_loaded", s.catalog_loaded);
  w.u64("catalog_total", s.catalog_total);
  append_json(w.key("cleanup"), s.cleanup);
  NORVANE_CHECK(append_list(w.key("cleanup_chats"), s.cleanup_chats, append_entry));
  append_json(w.key("cleanup_page"), s.cleanup_page);
  append_json(w.key("cleanup_scope"), s.cleanup_scope);
  NORVANE_CHECK(append_list(w.key("notifications"), s.notifications, append_notification));
  w.end();
  return {};
}

// The text is built in a fresh string, and an error reported by append_json is returned instead of
// the text.
Result<std::string> write_snapshot(const AppSnapshot& snapshot) {
  std::string out;
  NORVANE_CHECK(append_json(out, snapshot));
  return out;
}

Result<SessionMode> read_session_mode(const Value& value) {
  // read_tag gives the position of the "status" text within kSessionStatuses.
  std::size_t status = NORVANE_TRY(record::read_tag(value, "status", kSessionStatuses, "internally tagged enum SessionMode"));
  if (status == 0) return SessionMode::signed_out();
  // Only a signed-in value is checked against kSignedInKeys, and both account and backup are
  // required for it.
  auto f = NORVANE_TRY(Fields::of(value, kSignedInKeys, "struct SessionMode"));
  std::string account = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(1))));
  auto backup = static_cast<BackupMode>(NORVANE_TRY(record::read_enum(*NORVANE_TRY(f.required(2)), kBackupModeNames)));
  return SessionMode::signed_in_as(std::move(account), backup);
}

Result<AppSnapshot> read_app_snapshot(const Value& value) {
  // `need` is shorthand for f.required, which keeps each required read on one line.
  auto f = NORVANE_TRY(Fields::of(value, kFields, "struct AppSnapshot"));
  auto need = [&](Field field) { return f.required(field); };
  AppSnapshot s;
  s.instance_id = NORVANE_TRY(record::read_text(*NORVANE_TRY(need(kInstanceId))));
  s.revision = NORVANE_TRY(json::read_u64(*NORVANE_TRY(need(kRevision))));
  s.lifecycle = NORVANE_TRY(read_lifecycle(*NORVANE_TRY(need(kLifecycle))));
  s.session = NORVANE_TRY(read_session_mode(*NORVANE_TRY(need(kSession))));
  s.account_generation = NORVANE_TRY(json::read_u64(*NORVANE_TRY(need(kAccountGeneration))));
  s.activities = NORVANE_TRY(read_activities(*NORVANE_TRY(need(kActivities))));
  s.preferences_pending = NORVANE_TRY(json::read_u64(*NORVANE_TRY(need(kPreferencesPending))));
  s.updater = NORVANE_TRY(read_updater_state(*NORVANE_TRY(need(kUpdater))));
  s.mcp = NORVANE_TRY(read_mcp_update(*NORVANE_TRY(need(kMcp))));
  // mcp_setup, turbo, cleanup_chats, cleanup_page and cleanup_scope use f.get: when the key is
  // absent, the snapshot keeps its default value.
  if (const Value* v = f.get(kMcpSetup)) s.mcp_setup = NORVANE_TRY(read_mcp_setup(*v));
  s.local = NORVANE_TRY(read_status_line(*NORVANE_TRY(need(kLocal))));
  if (const Value* v = f.get(kTurbo)) s.turbo = NORVANE_TRY(read_turbo_indexing(*v));
  s.upload = NORVANE_TRY(read_status_line(*NORVANE_TRY(need(kUpload))));
  // account_status and setup_status are written as null when empty. f.optional yields the value
  // pointer, and read_optional_line maps a null pointer to an empty optional.
  s.account_status = NORVANE_TRY(read_optional_line(f.optional(kAccountStatus)));
  s.setup_status = NORVANE_TRY(read_optional_line(f.optional(kSetupStatus)));
  s.chats = NORVANE_TRY(record::read_list<ChatEntry>(*NORVANE_TRY(need(kChats)), read_chat_entry));
  s.search_results =
      NORVANE_TRY(record::read_list<ChatSearchResult>(*NORVANE_TRY(need(kSearchResults)), read_chat_search_result));
  s.search_notices = NORVANE_TRY(record::read_list<SearchNotice>(*NORVANE_TRY(need(kSearchNotices)), read_search_notice));
  s.chat_page = NORVANE_TRY(read_page_state(*NORVANE_TRY(need(kChatPage))));
  s.projects = NORVANE_TRY(record::read_list<ProjectEntry>(*NORVANE_TRY(need(kProjects)), read_project_entry));
  s.project_page = NORVANE_TRY(read_page_state(*NORVANE_TRY(need(kProjectPage))));
  // selected_chat also goes through f.optional and stays empty when no value pointer comes back.
  if (const Value* v = f.optional(kSelectedChat)) s.selected_chat = NORVANE_TRY(read_chat_entry(*v));
  s.related = NORVANE_TRY(read_related_chats(*NORVANE_TRY(need(kRelated))));
  s.catalog_loaded = NORVANE_TRY(json::read_bool(*NORVANE_TRY(need(kCatalogLoaded))));
  s.catalog_total = NORVANE_TRY(json::read_u64(*NORVANE_TRY(need(kCatalogTotal))));
  s.cleanup = NORVANE_TRY(read_cleanup_update(*NORVANE_TRY(need(kCleanup))));
  if (const Value* v = f.get(kCleanupChats)) {
    s.cleanup_chats = NORVANE_TRY(record::read_list<ChatEntry>(*v, read_chat_entry));
  }
  if (const Value* v = f.get(kCleanupPage)) s.cleanup_page = NORVANE_TRY(read_page_state(*v));
  if (const Value* v = f.get(kCleanupScope)) s.cleanup_scope = NORVANE_TRY(read_cleanup_scope(*v));
  s.notifications = NORVANE_TRY(record::read_list<Notification>(*NORVANE_TRY(need(kNotifications)), read_notification));
  return s;
}

Result<AppSnapshot> read_app_snapshot_text(std::string_view text) {
  // The whole text is parsed into a tree before any field is mapped, so a syntax error is reported
  // before any field check.
  Value value = NORVANE_TRY(json::read(text, json::kOwnRecord));
  return read_app_snapshot(value);
}

}  // namespace norvane::desktop
