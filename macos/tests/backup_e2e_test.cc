// A signed-in service program backs a home of chats of both agents up to the online service.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "macos/tests/signed_in_run.h"

namespace norvane::macos {
namespace {

using desktop::AppSnapshot;
using desktop::StatusKind;
using desktop::StatusLine;
using testing::GeneratedChat;
using testing::read_file;

class BackupEndToEnd : public testing::SignedInRun {
 protected:
  // The stand-in holds exactly one copy of `chat`: its bytes, under their digest.
  void expect_one_online_copy(const GeneratedChat& chat) {
    auto copies = online_copies(chat);
    ASSERT_EQ(copies.size(), 1u) << chat.id;
    EXPECT_EQ(copies[0].filename(), common::blake3_hex(chat.bytes) + ".jsonl");
    EXPECT_EQ(read_file(copies[0]), chat.bytes) << chat.id;
  }
};

TEST_F(BackupEndToEnd, EveryChatIsBackedUpOnceWithItsProgressShown) {
  auto active = add_codex("0199a1b2-0000-7000-8000-000000000001", "sessions", 3);
  add_codex("0199a1b2-0000-7000-8000-000000000002", "archived_sessions", 2);
  add_claude_code("5d1c7e38-0000-4000-8000-000000000003", 2);
  auto growing = add_claude_code("5d1c7e38-0000-4000-8000-000000000004", 4);
  start();
  sign_in();

  // The first upload request is slow to answer, so the run's progress stays on screen a while.
  control("POST", "/control/faults", R"({"endpoint":"uploads","delay_ms":300})");
  std::vector<StatusLine> lines;
  ui_.watch([&](const AppSnapshot& s) { lines.push_back(s.upload); });
  auto done = back_up_all();
  ASSERT_TRUE(done) << read_file(service_->log());
  EXPECT_EQ(done->upload, StatusLine::backup_coverage({4, 4, 4, 0}));
  auto progress = std::find_if(lines.begin(), lines.end(),
                               [](const StatusLine& line) { return line.kind == StatusKind::upload_progress; });
  ASSERT_NE(progress, lines.end());
  EXPECT_EQ(progress->upload_metrics.eligible, 4u);
  EXPECT_LT(progress->upload_metrics.uploaded, 4u);

  for (const auto& chat : chats_) expect_one_online_copy(chat);
  auto counts = counters();
  EXPECT_EQ(counts.uploads, 4u);
  EXPECT_EQ(counts.puts, 4u);
  // The bearer goes to the online service only, never with the bytes.
  for (const auto& entry : request_log()) {
    if (entry.method == "PUT") {
      EXPECT_FALSE(entry.headers.contains("authorization"));
      EXPECT_EQ(entry.status, 200);
    }
    if (entry.path == "/uploads") {
      EXPECT_TRUE(entry.headers.contains("authorization"));
    }
  }

  // A later scan sends only what changed: a chat that grew, not one whose file was only touched.
  std::ofstream(growing.path, std::ios::binary | std::ios::app) << desktop::testing::claude_code_chat(growing.id, 1);
  growing.bytes = read_file(growing.path);
  age(active, 60);
  ASSERT_TRUE(ui_.send(UiAction{Scan{}}));
  auto again = ui_.next_snapshot([&](const AppSnapshot& s) {
    return s.upload == StatusLine::backup_coverage({4, 4, 4, 0}) && s.activities.scan == desktop::Activity::idle &&
           counters().puts == 5;
  });
  ASSERT_TRUE(again) << read_file(service_->log());
  counts = counters();
  EXPECT_EQ(counts.uploads, 5u);
  EXPECT_EQ(counts.puts, 5u);
  auto copies = online_copies(growing);
  EXPECT_EQ(copies.size(), 2u);
  EXPECT_TRUE(std::find(copies.begin(), copies.end(),
                        copies[0].parent_path() / (common::blake3_hex(growing.bytes) + ".jsonl")) != copies.end());
  expect_one_online_copy(active);
  stop();
}

}  // namespace
}  // namespace norvane::macos
