// Freeing disk space through the service program: back up, preview the removable chats, remove
// them once proven online, and restore one through the local MCP server.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "macos/tests/signed_in_run.h"

namespace norvane::macos {
namespace {

using desktop::AppSnapshot;
using desktop::CleanupState;
using desktop::CleanupUpdate;
namespace fs = std::filesystem;
using testing::read_file;

class CleanupEndToEnd : public testing::SignedInRun {};

TEST_F(CleanupEndToEnd, BackedUpChatsArePreviewedRemovedAndRestoredByteForByte) {
  auto older = add_codex("0199a1b2-0000-7000-8000-0000000000a1", "archived_sessions/2026/03/01", 3);
  auto newer = add_codex("0199a1b2-0000-7000-8000-0000000000a2", "archived_sessions", 5);
  // Codex may still write to a chat under "sessions", and a Claude Code chat written moments ago
  // may be in use: neither is ever removed.
  auto active = add_codex("0199a1b2-0000-7000-8000-0000000000a3", "sessions", 2);
  auto recent = add_claude_code("5d1c7e38-0000-4000-8000-0000000000a4", 2);
  age(older, 3 * 86400);
  age(newer, 2 * 86400);
  start();
  sign_in();
  ASSERT_TRUE(back_up_all()) << read_file(service_->log());

  const std::uint64_t bytes = older.bytes.size() + newer.bytes.size();
  ASSERT_TRUE(ui_.send(UiAction{CleanupPreview{desktop::CleanupScope::all}}));
  auto preview = ui_.next_snapshot([](const AppSnapshot& s) {
    return s.cleanup.state == CleanupState::ready || s.cleanup.state == CleanupState::failed;
  });
  ASSERT_TRUE(preview) << read_file(service_->log());
  EXPECT_EQ(preview->cleanup, CleanupUpdate::ready(2, bytes)) << preview->cleanup.error;
  std::vector<std::string> listed;
  for (const auto& chat : preview->cleanup_chats) listed.push_back(chat.id);
  EXPECT_EQ(listed, (std::vector<std::string>{"codex/" + newer.id, "codex/" + older.id}));

  ASSERT_TRUE(ui_.send(UiAction{Cleanup{}}));
  auto removed = ui_.next_snapshot([](const AppSnapshot& s) {
    return s.cleanup.state == CleanupState::completed || s.cleanup.state == CleanupState::failed;
  });
  ASSERT_TRUE(removed) << read_file(service_->log());
  EXPECT_EQ(removed->cleanup, CleanupUpdate::completed(2, bytes)) << removed->cleanup.error;
  EXPECT_FALSE(fs::exists(older.path));
  EXPECT_FALSE(fs::exists(newer.path));
  EXPECT_EQ(read_file(active.path), active.bytes);
  EXPECT_EQ(read_file(recent.path), recent.bytes);
  // Each removed file's online copy was downloaded again and compared first.
  EXPECT_EQ(counters().restores, 2u);

  std::string answer = testing::post_mcp(
      service_->mcp_port(), R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"restore_chat",)"
                            R"("arguments":{"source":"codex","chat_id":")" +
                                older.id + R"("}}})");
  EXPECT_NE(answer.find(R"("already_present":false)"), std::string::npos) << answer;
  EXPECT_EQ(read_file(older.path), older.bytes);
  EXPECT_EQ(fs::status(older.path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(newer.path));
  // Nothing but the restored chat was written beside it.
  std::vector<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(older.path.parent_path())) beside.push_back(entry.path());
  EXPECT_EQ(beside, std::vector<fs::path>{older.path});
  stop();
}

}  // namespace
}  // namespace norvane::macos
