#pragma once

// `norvane-macos` with the fake interface over a home of generated chats of both agents, signed
// in to the stand-in online and identity services (the fake browser plays the sign-in page), the
// test playing the interface.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/blake3_hasher.h"
#include "common/codec/text.h"
#include "common/tests/temporary_directory.h"
#include "desktop-common/local_index/tests/local_index_fixture.h"
#include "macos/tests/service_harness.h"
#include "online-service/records.h"
#include "online-service/tests/online_stand_in.h"

namespace norvane::macos::testing {

using common_api::SourceKind;
using desktop::AppSnapshot;
using desktop::StatusKind;

// One generated chat file.
struct GeneratedChat {
  SourceKind source = SourceKind::codex;
  std::string id;
  fs::path path;
  std::string bytes;
};

class SignedInRun : public ::testing::Test {
 protected:
  // A Codex chat under ".codex/<folder>", started by the user, its messages made of `word`.
  GeneratedChat add_codex(const std::string& id, const std::string& folder, int messages,
                          const std::string& word = "apple") {
    std::string bytes = desktop::testing::codex_chat(id, messages, word);
    const std::string meta_end = R"("history_mode":"full"})";
    bytes.replace(bytes.find(meta_end), meta_end.size(), R"("history_mode":"full","thread_source":"user"})");
    return add({SourceKind::codex, id, home_ / ".codex" / folder / ("rollout-2026-03-01T09-00-00-" + id + ".jsonl"),
                bytes});
  }
  GeneratedChat add_claude_code(const std::string& id, int messages) {
    return add({SourceKind::claude_code, id, home_ / ".claude/projects/-home-dev-app" / (id + ".jsonl"),
                desktop::testing::claude_code_chat(id, messages)});
  }
  // Gives a chat file a modification time `age` seconds in the past.
  static void age(const GeneratedChat& chat, std::int64_t seconds) {
    struct timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, chat.path.c_str(), times, 0), 0);
  }

  // Starts the service and waits until it is ready for the interface's actions.
  void start() {
    fs::create_directories(home_);
    service_.emplace(home_, env());
    ASSERT_TRUE(ui_.accept());
    auto ready = ui_.next_snapshot([](const AppSnapshot& s) {
      return s.lifecycle == desktop::Lifecycle::regular && s.catalog_loaded &&
             s.local.kind != StatusKind::search_service_starting && s.local.kind != StatusKind::local_not_started;
    });
    ASSERT_TRUE(ready) << read_file(service_->log());
  }

  // Signs in through the browser, then turns cloud backup on and waits for every chat to be backed
  // up: the final line of the backup.
  void sign_in() {
    ASSERT_TRUE(ui_.send(UiAction{Login{}}));
    auto signed_in = ui_.next_snapshot([](const AppSnapshot& s) { return s.session.signed_in.has_value(); });
    ASSERT_TRUE(signed_in) << read_file(service_->log());
    EXPECT_EQ(signed_in->session.signed_in->account, "user@example.com");
  }
  std::optional<AppSnapshot> back_up_all() {
    EXPECT_TRUE(ui_.send(UiAction{UploadAll{true}}));
    return wait_backed_up(chats_.size());
  }
  // The first snapshot whose backup line shows `count` of all chats backed up.
  std::optional<AppSnapshot> wait_backed_up(std::size_t count) {
    const std::uint64_t total = chats_.size();
    return ui_.next_snapshot([&](const AppSnapshot& s) {
      return s.session.signed_in && s.session.signed_in->backup == desktop::BackupMode::cloud &&
             s.upload.kind == StatusKind::backup_coverage && s.upload.coverage.backed_up == count &&
             s.upload.coverage.total == total && s.activities.scan == desktop::Activity::idle;
    });
  }

  void stop() {
    ui_.quit();
    EXPECT_EQ(service_->wait_exit(), 0) << read_file(service_->log());
  }

  // The stand-in's control API.
  std::string control(const std::string& method, const std::string& path, const std::string& body = {}) {
    return http_body(http_exchange(stand_in_.ports().control_port, method, path, body));
  }
  online_service::Counters counters() {
    return common::codec::read_text<online_service::Counters>(control("GET", "/control/counters")).value();
  }
  std::vector<online_service::RequestLogEntry> request_log() {
    return common::codec::read_text<std::vector<online_service::RequestLogEntry>>(control("GET", "/control/log"))
        .value();
  }
  // The copies of `chat` the stand-in holds, each named by its digest.
  std::vector<fs::path> online_copies(const GeneratedChat& chat) {
    fs::path dir = root_.path() / "online/objects/user_01STANDIN" /
                   (chat.source == SourceKind::codex ? "codex" : "claude-code") / chat.id;
    std::vector<fs::path> copies;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) copies.push_back(entry.path());
    std::sort(copies.begin(), copies.end());
    return copies;
  }

  norvane::testing::TemporaryDirectory root_;
  fs::path home_ = root_.path() / "home";
  online_service::testing::OnlineStandIn stand_in_{root_.path() / "online"};
  FakeUi ui_{root_.path()};
  std::optional<Service> service_;
  std::vector<GeneratedChat> chats_;
  std::map<std::string, std::string> extra_env_;  // added to the service's environment at start

 private:
  GeneratedChat add(GeneratedChat chat) {
    fs::create_directories(chat.path.parent_path());
    std::ofstream(chat.path, std::ios::binary) << chat.bytes;
    chats_.push_back(chat);
    return chat;
  }
  // The online and identity services are the stand-ins; xdg-open, finding no desktop, opens the
  // sign-in page with $BROWSER.
  std::map<std::string, std::string> env() const {
    auto vars = ui_.env();
    vars["NORVANE_API_URL"] = stand_in_.api_origin();
    vars["NORVANE_IDENTITY_URL"] = stand_in_.identity_origin();
    vars["BROWSER"] = NORVANE_BIN_DIR "/fake-browser";
    for (const auto& [name, value] : extra_env_) vars[name] = value;
    return vars;
  }
};

}  // namespace norvane::macos::testing
