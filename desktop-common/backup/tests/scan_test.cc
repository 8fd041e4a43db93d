#include "desktop-common/backup/scan.h"

#include <gtest/gtest.h>

#include "desktop-common/local_index/tests/local_index_fixture.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::codex_chat;

class ScanTest : public testing::LocalIndexFixture {
 protected:
  fs::path state_path() const { return temp_.path() / "data" / "state.json"; }

  static std::string uuid(int n) { return "019a0000-0000-7000-8000-00000000000" + std::to_string(n); }

  void write_codex(int n) {
    const fs::path path = home() / ".codex/sessions/2026/03" / ("rollout-2026-03-01T09-00-00-" + uuid(n) + ".jsonl");
    fs::create_directories(path.parent_path());
    std::ofstream(path) << codex_chat(uuid(n), 2, "word" + std::to_string(n));
  }

  Result<ScanReport, DesktopError> scan(std::optional<LocalIndex> index,
                                        std::optional<common_api::ChatRef> requested = std::nullopt) {
    return run(scan_with_settings(client_, home(), state_path(), std::move(index), AutomationSettings{},
                                  std::move(requested)));
  }

  // Signed out, with nothing selected for backup: the run needs no online service.
  static NorvaneClientOptions unreachable_identity() {
    NorvaneClientOptions options;
    options.identity_url = "http://127.0.0.1:9";
    return options;
  }
  NorvaneClient client_ = NorvaneClient::create_ephemeral("http://127.0.0.1:9", unreachable_identity()).value();
};

TEST_F(ScanTest, WithoutALocalIndexOnlyTheBackupRuns) {
  write_codex(1);
  write_codex(2);
  auto report = scan(std::nullopt);
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_TRUE(std::holds_alternative<NoLocalIndex>(report->local));
  ASSERT_TRUE(std::holds_alternative<BackupSummary>(report->backup));
  EXPECT_EQ(std::get<BackupSummary>(report->backup), (BackupSummary{.total = 2, .not_selected = 2}));
  EXPECT_EQ(DesktopState::load(state_path()).value().traces.size(), 2u);
  EXPECT_FALSE(fs::exists(index().originals_path()));
}

TEST_F(ScanTest, IndexesEveryChatAndSumsTheReports) {
  write_codex(1);
  write_codex(2);
  auto report = scan(index());
  ASSERT_TRUE(report) << report.error().display();
  ASSERT_TRUE(std::holds_alternative<LocalIndexReport>(report->local));
  const auto& local = std::get<LocalIndexReport>(report->local);
  EXPECT_EQ(local.checked, 2u);
  EXPECT_EQ(local.new_messages, 4u);
  EXPECT_FALSE(local.observation);
  EXPECT_TRUE(std::holds_alternative<BackupSummary>(report->backup));

  // Nothing changed: the second scan finds every chat indexed.
  auto again = scan(index());
  ASSERT_TRUE(again);
  const auto& second = std::get<LocalIndexReport>(again->local);
  EXPECT_EQ(second.checked, 2u);
  EXPECT_EQ(second.new_messages, 0u);
  EXPECT_EQ(second.existing_messages, 4u);
}

// While another pass (the background indexer's) holds the index, the scan leaves its chats to that
// pass instead of competing for each chat's lock, and says nothing of indexing to the store.
TEST_F(ScanTest, WhileAnotherPassRunsTheScanLeavesTheChatsToIt) {
  write_codex(1);
  auto turn = index().try_pass_turn();
  ASSERT_TRUE(turn);
  EXPECT_FALSE(index().try_pass_turn());
  auto report = scan(index());
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(std::get<LocalIndexReport>(report->local), LocalIndexReport{});
  EXPECT_FALSE(client_.store().read([](const StoreData& d) { return d.indexing || d.open_passes > 0; }));
  turn.reset();
  auto after = scan(index());
  ASSERT_TRUE(after);
  EXPECT_EQ(std::get<LocalIndexReport>(after->local).checked, 1u);
  EXPECT_FALSE(client_.store().read([](const StoreData& d) { return d.indexing; }));
}

TEST_F(ScanTest, ARequestedChatWithoutAFileFailsBeforeTheStateIsWritten) {
  write_codex(1);
  auto report = scan(index(), common_api::ChatRef{common_api::SourceKind::codex,
                                                  common_api::ChatId::from_str(uuid(7)).value()});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().kind(), DesktopError::Kind::invalid_state);
  EXPECT_EQ(report.error().text(), kRequestedChatMissing);
  EXPECT_FALSE(fs::exists(state_path()));
  // The store had the discovery already.
  EXPECT_EQ(client_.store().catalog_view().size(), 1u);
}

TEST_F(ScanTest, AStateFileThatCannotBeSavedStopsTheScanBeforeEitherHalf) {
  write_codex(1);
  fs::create_directories(temp_.path());
  std::ofstream(temp_.path() / "data") << "a file where the directory should be";
  auto report = scan(index());
  ASSERT_FALSE(report);
  EXPECT_FALSE(fs::exists(index().originals_path()));
}

}  // namespace
}  // namespace norvane::desktop
