// Freeing disk space through the service program: back up, preview the removable chats, remove
// them once proven online, and restore one through the local MCP server.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

// A file renamed onto a chat's name while the cleanup removes the chat is not the chat that was
// proven online: it is left where it was put, byte for byte. The preload holds the service at its
// first rename or removal of that name, while the test puts the other file there. Run as well
// where the file system refuses the no-replace rename, as NFS does: the file is moved aside and
// back by other calls there.
class CleanupRace : public CleanupEndToEnd, public ::testing::WithParamInterface<bool> {};

TEST_P(CleanupRace, AFileRenamedOntoTheChatDuringRemovalIsKept) {
  auto chat = add_codex("0199a1b2-0000-7000-8000-0000000000c1", "archived_sessions", 3);
  age(chat, 3 * 86400);
  const fs::path gate = root_.path() / "gate";
  fs::create_directories(gate);
  extra_env_ = {{"LD_PRELOAD", NORVANE_RENAME_GATE},
                {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                {"NORVANE_GATE_NAME", chat.path.filename().string()},
                {"NORVANE_GATE_DIR", gate.string()}};
  if (!GetParam()) extra_env_["NORVANE_GATE_NO_RENAME2"] = "1";
  start();
  sign_in();
  ASSERT_TRUE(back_up_all()) << read_file(service_->log());
  ASSERT_TRUE(ui_.send(UiAction{CleanupPreview{desktop::CleanupScope::all}}));
  auto preview = ui_.next_snapshot([](const AppSnapshot& s) {
    return s.cleanup.state == CleanupState::ready || s.cleanup.state == CleanupState::failed;
  });
  ASSERT_TRUE(preview) << read_file(service_->log());
  ASSERT_EQ(preview->cleanup, CleanupUpdate::ready(1, chat.bytes.size())) << preview->cleanup.error;

  ASSERT_TRUE(ui_.send(UiAction{Cleanup{}}));
  bool reached = false;
  for (int tries = 0; tries < 6000 && !(reached = fs::exists(gate / "reached")); ++tries) ::usleep(10'000);
  ASSERT_TRUE(reached) << read_file(service_->log());
  // What a writer that replaces chat files by rename does.
  const std::string newer = chat.bytes + R"({"type":"event_msg","payload":{"type":"written_later"}})" "\n";
  const fs::path staged = chat.path.parent_path() / "staged.tmp";
  std::ofstream(staged, std::ios::binary) << newer;
  fs::rename(staged, chat.path);
  std::ofstream(gate / "released");

  auto done = ui_.next_snapshot([](const AppSnapshot& s) {
    return s.cleanup.state == CleanupState::completed || s.cleanup.state == CleanupState::failed;
  });
  ASSERT_TRUE(done) << read_file(service_->log());
  EXPECT_EQ(done->cleanup, CleanupUpdate::completed(0, 0)) << done->cleanup.error;
  EXPECT_EQ(read_file(chat.path), newer);
  // Nothing else is left beside it: the proven file went back where it was, or the renamed one stayed.
  std::vector<fs::path> beside;
  for (const auto& entry : fs::directory_iterator(chat.path.parent_path())) beside.push_back(entry.path());
  EXPECT_EQ(beside, std::vector<fs::path>{chat.path});
  stop();
}

INSTANTIATE_TEST_SUITE_P(RenameWithoutReplacing, CleanupRace, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Supported" : "Refused"; });

// An agent that names a FIFO, a directory or a device as the destination gets an error at once,
// and the worker goes on answering: none of them is opened for reading and waited on.
TEST_F(CleanupEndToEnd, RestoreOntoWhatIsNotARegularFileAnswersAnErrorAtOnce) {
  auto chat = add_codex("0199a1b2-0000-7000-8000-0000000000b1", "archived_sessions", 2);
  start();
  sign_in();
  ASSERT_TRUE(back_up_all()) << read_file(service_->log());

  const fs::path fifo = root_.path() / "restore.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path directory = root_.path() / "restore.dir";
  fs::create_directories(directory);
  const struct {
    fs::path destination;
    std::string error;
  } cases[] = {
      {fifo, "invalid restore destination: not a regular file: " + fifo.string()},
      {directory, "could not access " + directory.string() + ": Is a directory"},
      {"/dev/zero", "invalid restore destination: not a regular file: /dev/zero"},
  };
  for (const auto& c : cases) {
    std::string answer = testing::post_mcp(
        service_->mcp_port(), R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"restore_chat",)"
                              R"("arguments":{"source":"codex","chat_id":")" +
                                  chat.id + R"(","destination":")" + c.destination.string() + R"("}}})");
    EXPECT_NE(answer.find(R"("isError":true)"), std::string::npos) << c.destination << ": " << answer;
    EXPECT_NE(answer.find(c.error), std::string::npos) << c.destination << ": " << answer;
  }
  EXPECT_TRUE(fs::is_empty(directory));
  EXPECT_EQ(read_file(chat.path), chat.bytes);
  stop();
}

}  // namespace
}  // namespace norvane::macos
