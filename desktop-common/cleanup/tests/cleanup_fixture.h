/*
 * Every cleanup test starts from the session fixture with a signed-in token, the fetched backup
 * account, the agent folders under the home, and shell scripts for lsof and pgrep that by default
 * answer that nothing is open and nothing runs. `add` writes a chat file, backdates it, records
 * its trace in the in-memory state and saves the same bytes online. `preview` and `clean` write
 * that state to disk first, so every `add` or trace edit must come before them.
 */
#pragma once

// A signed-in client on the stand-in online service, a home with agent folders, a local state
// bound to the account, and stand-ins for lsof and pgrep whose answers each test sets.

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "common/blake3_hasher.h"
#include "desktop-common/account/tests/session_fixture.h"
#include "desktop-common/cleanup/cleanup.h"

namespace norvane::desktop::testing {

namespace fs = std::filesystem;

class CleanupFixture : public SessionFixture {
 protected:
  // The state is bound to the fetched account so that `account_state` accepts it. `now_seconds`
  // returns the fixed `now_`, so a chat added with age 3600 is exactly 3600 seconds old whenever
  // the code asks.
  CleanupFixture() {
    store_signed_in_token();
    account_ = run(runtime_, client_.backup_account()).value();
    fs::create_directories(home_ / ".claude" / "projects" / "proj");
    fs::create_directories(home_ / ".codex" / "archived_sessions");
    fs::create_directories(home_ / ".codex" / "sessions");
    fs::create_directories(tools_dir_);
    set_lsof("exit 0");
    set_pgrep("exit 1");
    state_.backup_account = account_;
    options_.tools = {(tools_dir_ / "lsof").string(), (tools_dir_ / "pgrep").string(), std::chrono::seconds(20)};
    options_.now_seconds = [this] { return now_; };
  }

  static std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static void set_mtime(const fs::path& path, std::int64_t seconds) {
    // The first entry sets the access time and the second the modification time, which gets a 250
    // ns part beyond the whole second.
    struct timespec times[2] = {{seconds, 0}, {seconds, 250}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  void write_tool(const std::string& name, const std::string& body) {
    fs::path path = tools_dir_ / name;
    // Before the body runs, each run appends a line to "<name>.runs", so `runs_of` counts the
    // calls. The body's exit status and output are the tool's answer.
    write_file(path, "#!/bin/sh\necho run >> " + (tools_dir_ / (name + ".runs")).string() + "\n" + body + "\n");
    // Without the execute bit the script could not be spawned as a tool.
    fs::permissions(path, fs::perms::owner_all);
  }
  void set_lsof(const std::string& body) { write_tool("lsof", body); }
  void set_pgrep(const std::string& body) { write_tool("pgrep", body); }
  std::size_t runs_of(const std::string& name) {
    std::string text = read_file(tools_dir_ / (name + ".runs"));
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  // A chat file, `age` seconds old, with an upload receipt of its current bytes unless told
  // otherwise, and the same bytes saved online.
  struct Chat {
    common_api::SourceKind source = common_api::SourceKind::claude_code;
    std::string id;
    fs::path path;  // relative to the home
    std::string bytes = "{\"type\":\"user\"}\n";
    // The file's mtime is set this many seconds before `now_`; 7200 is past the one-hour minimum.
    std::int64_t age = 7200;
    // When false, `uploaded_observation` and `uploaded_hash` stay unset.
    bool receipt = true;
    // When false, nothing is saved online for this chat.
    bool online = true;
  };
  // The first line `is_codex_user_chat` accepts: a session_meta record whose thread_source is
  // user.
  static std::string codex_user_line() { return "{\"type\":\"session_meta\",\"payload\":{\"thread_source\":\"user\"}}\n"; }

  // The receipt's observation is taken after the mtime is set, so it matches the file as written.
  // The trace key is "<source>/<id>", such as "claude-code/c-hour", which tests use to reach a
  // trace.
  fs::path add(const Chat& chat) {
    fs::path path = home_ / chat.path;
    write_file(path, chat.bytes);
    set_mtime(path, now_ - chat.age);
    StoredTrace trace;
    trace.source = chat.source;
    trace.chat_id = common_api::ChatId::from_str(chat.id).value();
    trace.original_path = path.string();
    if (chat.receipt) {
      trace.uploaded_observation = FileObservation::from_path(path).value();
      trace.uploaded_hash = common_api::ContentHash::from_str(common::blake3_hex(chat.bytes)).value();
    }
    state_.traces[std::string(common_api::to_string(chat.source)) + "/" + chat.id] = trace;
    if (chat.online) save_online(chat.source, chat.id, chat.bytes);
    return path;
  }
  void save_online(common_api::SourceKind source, const std::string& id, const std::string& bytes) {
    // The copy is filed under this account's user id, so a later restore of that chat returns
    // these bytes. Calling it again for the same chat replaces what a restore returns.
    online_service::SavedCopy copy{account_.user_id, std::string(common_api::to_string(source)), id, bytes};
    control("/control/objects", common::codec::to_text(copy));
  }
  void save_state() { ASSERT_TRUE(state_.save(state_path_)); }

  common_api::ChatRef ref(common_api::SourceKind source, const std::string& id) {
    return {source, common_api::ChatId::from_str(id).value()};
  }

  // The state is saved here, so trace edits made after `add` are what the code reads.
  Result<CleanupPreview, DesktopError> preview(CleanupScope scope = CleanupScope::all) {
    save_state();
    return cleanup_preview(state_path_, home_, account_, scope, options_);
  }
  Result<CleanupReport, DesktopError> clean(std::vector<common_api::ChatRef> chats) {
    save_state();
    return run(runtime_, cleanup_selected(client_, state_path_, home_, std::move(chats), options_));
  }

  // `now_` is taken once, so every age in a test is measured from the same second.
  std::int64_t now_ = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  fs::path home_ = root_ / "home";
  fs::path tools_dir_ = root_ / "tools";
  fs::path state_path_ = root_ / "state" / "state.json";
  BackupAccount account_;
  DesktopState state_;
  CleanupOptions options_;
};

}  // namespace norvane::desktop::testing
