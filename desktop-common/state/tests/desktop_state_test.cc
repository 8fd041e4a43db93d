#include "desktop-common/state/desktop_state.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "common/tests/test_data.h"
#include "desktop-common/tests/record_test_util.h"
#include "common/tests/temporary_directory.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using common_api::ContentHash;
using common_api::ProjectId;
using common_api::SourceKind;
using testing::chat_id;

ContentHash hash(char digit) { return ContentHash::from_str(std::string(64, digit)).value(); }
ProjectId project(std::string_view text) { return ProjectId::from_str(text).value(); }
const BackupAccount kAccount{"https://api.norvane.dev", "user_01ABC"};

StoredTrace record(SourceKind source, std::string_view id, std::string path) {
  StoredTrace t;
  t.source = source;
  t.chat_id = chat_id(id);
  t.original_path = std::move(path);
  return t;
}

void put(DesktopState& state, StoredTrace trace) {
  std::string key = catalog_key(trace.source, trace.chat_id.str());
  state.traces.insert_or_assign(key, std::move(trace));
}

// The state of tests/data/state_golden.json.
DesktopState golden_state() {
  DesktopState state;
  state.backup_account = kAccount;
  state.index_receipt_version = 1;
  StoredTrace claude = record(SourceKind::claude_code, "7f3c", "/home/ana/.claude/projects/-w-app/7f3c.jsonl");
  claude.project = "/w/app";
  claude.project_id = project("path:/w/app");
  claude.title = "Fix the \"parser\" bug";
  claude.uploaded_observation = FileObservation{120, 1'700'000'000, 999'999'999};
  claude.uploaded_hash = hash('a');
  claude.indexed_observation = FileObservation{120, 1'700'000'000, 5};
  claude.indexed_hash = hash('b');
  claude.indexed_messages = 3;
  StoredTrace codex = record(SourceKind::codex, "0193", "/home/ana/.codex/sessions/rollout-0193.jsonl");
  codex.parent_chat_id = chat_id("0192");
  codex.agent_path = "a/b";
  codex.agent_nickname = "Ada";
  put(state, codex);
  put(state, claude);
  return state;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

void write_file(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

LocalTrace discovered(SourceKind source, std::string_view id, std::string path) {
  LocalTrace t;
  t.source = source;
  t.chat_id = chat_id(id);
  t.path = std::move(path);
  return t;
}

TEST(DesktopStateTest, SavesTheGoldenFileByteForByteAndPrivately) {
  norvane::testing::TemporaryDirectory dir;
  fs::path path = dir.path() / "state" / "state.json";
  ASSERT_TRUE(golden_state().save(path).ok());
  EXPECT_EQ(norvane::testing::read_whole_file(path), norvane::testing::read_test_data("state_golden.json"));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(DesktopState::load(path).value(), golden_state());
  EXPECT_EQ(DesktopState::load(norvane::testing::test_data_path("state_golden.json")).value(), golden_state());
}

TEST(DesktopStateTest, AMissingFileIsTheEmptyStateAndOtherReadFailuresAreLocalFile) {
  norvane::testing::TemporaryDirectory dir;
  DesktopState empty = DesktopState::load(dir.path() / "state.json").value();
  EXPECT_EQ(empty, DesktopState{});
  EXPECT_EQ(empty.version, 2);
  auto directory = DesktopState::load(dir.path());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().kind(), DesktopError::Kind::local_file);
  EXPECT_EQ(DesktopState{}.save("state.json").error().display(), "invalid local state: state path has no parent directory");
}

TEST(DesktopStateTest, LoadingIsStrictAndValidates) {
  const std::string h(64, 'a');
  const std::string obs = R"({"size":1,"modified_seconds":2,"modified_nanos":3})";
  const std::string acct = R"({"api_origin":"https://api.norvane.dev","user_id":"user_01"})";
  auto trace = [](std::string key, std::string body) { return "\"" + key + "\":{" + body + "}"; };
  auto state = [](std::string head, std::string traces) { return "{" + head + ",\"traces\":{" + traces + "}}"; };
  const std::string base = R"("source":"codex","chat_id":"a","original_path":"/a.jsonl")";
  const std::string decoding = "decoding local state JSON failed: ";
  const std::pair<std::string, std::string> cases[] = {
      {state(R"("version":2,"x":1)", ""), decoding},
      {state(R"("version":2)", trace("codex/a", base + R"(,"x":1)")), decoding},
      {state(R"("version":2,"backup_account":)" + acct,
             trace("codex/a", base + R"(,"uploaded_observation":{"size":1,"modified_seconds":2,"modified_nanos":3,"x":0},"uploaded_hash":")" + h + "\"")),
       decoding},
      {state(R"("version":2)", trace("codex/a", R"("source":"codex","chat_id":"a")")), decoding},
      {state(R"("version":2)", trace("codex/a", R"("source":"cursor","chat_id":"a","original_path":"/a")")), decoding},
      {state(R"("version":2,"backup_account":)" + acct,
             trace("codex/a", base + R"(,"uploaded_observation":)" + obs + R"(,"uploaded_hash":"ABC")")),
       decoding},
      {state(R"("version":2,"version":2)", ""), decoding},
      {state(R"("version":3)", ""), "invalid local state: unsupported version 3"},
      {state(R"("version":2,"index_receipt_version":2)", ""), "invalid local state: unsupported local index receipt version"},
      {state(R"("version":1,"backup_account":)" + acct, ""), "invalid local state: legacy state cannot contain a backup account"},
      {state(R"("version":2,"backup_account":{"api_origin":"https://x/","user_id":"user_1"})", ""),
       "invalid local state: invalid backup account identity"},
      {state(R"("version":2)", trace("codex/a", R"("source":"claude-code","chat_id":"a","original_path":"/a")")),
       "invalid local state: invalid trace catalog entry codex/a"},
      {state(R"("version":2)", trace("codex/a", R"("source":"codex","chat_id":"a","original_path":"a.jsonl")")),
       "invalid local state: invalid trace catalog entry codex/a"},
      {state(R"("version":2)", trace("codex/a", base + R"(,"project":"w")")),
       "invalid local state: inconsistent trace catalog entry codex/a"},
      {state(R"("version":2)", trace("codex/a", base + R"(,"project_id":"path:/w")")),
       "invalid local state: inconsistent trace catalog entry codex/a"},
      {state(R"("version":2)", trace("codex/a", base + R"(,"uploaded_observation":)" + obs + R"(,"uploaded_hash":")" + h + "\"")),
       "invalid local state: inconsistent trace catalog entry codex/a"},
      {state(R"("version":2,"backup_account":)" + acct, trace("codex/a", base + R"(,"uploaded_hash":")" + h + "\"")),
       "invalid local state: inconsistent trace catalog entry codex/a"},
      {state(R"("version":2)", trace("codex/a", base + R"(,"indexed_observation":)" + obs + R"(,"indexed_hash":")" + h +
                                                   R"(","indexed_messages":1)")),
       "invalid local state: inconsistent trace catalog entry codex/a"},
      {state(R"("version":2,"index_receipt_version":1)", trace("codex/a", base + R"(,"indexed_messages":1)")),
       "invalid local state: inconsistent trace catalog entry codex/a"},
      {state(R"("version":2,"index_receipt_version":1)",
             trace("codex/a", base + R"(,"indexed_observation":{"size":1,"modified_seconds":2,"modified_nanos":1000000000},"indexed_hash":")" +
                                  h + R"(","indexed_messages":1)")),
       "invalid local state: inconsistent trace catalog entry codex/a"},
      {state(R"("version":2,"index_receipt_version":1)",
             trace("codex/a", base + R"(,"indexed_observation":{"size":1,"modified_seconds":2,"modified_nanos":999999999},"indexed_hash":")" +
                                  h + R"(","indexed_messages":1)")),
       ""},
  };
  norvane::testing::TemporaryDirectory dir;
  fs::path path = dir.path() / "state.json";
  for (const auto& [text, expected] : cases) {
    write_file(path, text);
    auto loaded = DesktopState::load(path);
    std::string got = loaded.ok() ? "" : loaded.error().display();
    if (expected == decoding) {
      EXPECT_TRUE(got.starts_with(decoding)) << text << "\n" << got;
    } else {
      EXPECT_EQ(got, expected) << text;
    }
  }
}

TEST(DesktopStateTest, ALegacyFileLosesItsUploadReceiptsAndKeepsItsIndexReceipts) {
  norvane::testing::TemporaryDirectory dir;
  fs::path path = dir.path() / "state.json";
  const std::string h(64, 'a');
  const std::string obs = R"({"size":1,"modified_seconds":2,"modified_nanos":3})";
  write_file(path, R"({"version":1,"index_receipt_version":1,"traces":{"codex/a":{"source":"codex","chat_id":"a","original_path":"/a","uploaded_observation":)" +
                       obs + R"(,"uploaded_hash":")" + h + R"(","indexed_observation":)" + obs + R"(,"indexed_hash":")" + h +
                       R"(","indexed_messages":4}}})");
  DesktopState state = DesktopState::load(path).value();
  EXPECT_EQ(state.version, 2);
  const StoredTrace& a = state.traces.at("codex/a");
  EXPECT_FALSE(a.uploaded_observation);
  EXPECT_FALSE(a.uploaded_hash);
  EXPECT_EQ(a.indexed_messages, 4u);
}

TEST(DesktopStateTest, SavingRefusesAnInvalidStateAndAPathThatIsNotUtf8) {
  norvane::testing::TemporaryDirectory dir;
  fs::path path = dir.path() / "state.json";
  DesktopState state;
  put(state, record(SourceKind::codex, "a", "relative.jsonl"));
  EXPECT_EQ(state.save(path).error().display(), "invalid local state: invalid trace catalog entry codex/a");
  state.traces.clear();
  put(state, record(SourceKind::codex, "a", "/bad\xff.jsonl"));
  auto saved = state.save(path);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().operation(), "encoding local state");
  EXPECT_FALSE(fs::exists(path));
}

TEST(DesktopStateTest, MergeFoldsDiscoveryIntoTheRecords) {
  DesktopState state;
  LocalTrace a = discovered(SourceKind::codex, "a", "/a.jsonl");
  a.cwd = "/w";
  a.project_id = project("repository:github.com/acme/old");
  a.title = "First";
  a.parent_chat_id = chat_id("p");
  EXPECT_TRUE(state.merge({a}).value());
  EXPECT_FALSE(state.merge({a}).value());

  LocalTrace moved = discovered(SourceKind::codex, "a", "/moved/a.jsonl");
  moved.project_id = project("path:/w");  // from the working directory: the legacy identity stays
  EXPECT_TRUE(state.merge({moved}).value());
  const StoredTrace& stored = state.traces.at("codex/a");
  EXPECT_EQ(stored.original_path, "/moved/a.jsonl");
  EXPECT_EQ(stored.project, "/w");
  EXPECT_EQ(stored.title, "First");
  EXPECT_EQ(stored.project_id, project("repository:github.com/acme/old"));
  EXPECT_FALSE(stored.parent_chat_id);

  moved.project_id = project("repository-v2:github.com/acme/new");
  moved.project_from_remote = true;
  EXPECT_TRUE(state.merge({moved}).value());
  EXPECT_EQ(state.traces.at("codex/a").project_id, project("repository-v2:github.com/acme/new"));
  moved.project_id = project("path:/w");
  moved.project_from_remote = false;
  EXPECT_TRUE(state.merge({moved}).value());  // a current identity is not protected
  EXPECT_EQ(state.traces.at("codex/a").project_id, project("path:/w"));

  EXPECT_FALSE(state.merge({}).value());
  auto twice = state.merge({discovered(SourceKind::claude_code, "n", "/n1.jsonl"), discovered(SourceKind::claude_code, "n", "/n2.jsonl")});
  EXPECT_EQ(twice.error().display(), "invalid local state: more than one local file claims claude-code chat n");
  EXPECT_EQ(state.traces.at("claude-code/n").original_path, "/n1.jsonl");  // merged before the failure
}

TEST(DesktopStateTest, ReconcileDropsUndiscoveredChatsWhoseFilesStillExist) {
  norvane::testing::TemporaryDirectory dir;
  fs::path present = dir.path() / "present.jsonl";
  write_file(present, "{}\n");
  DesktopState state;
  put(state, record(SourceKind::codex, "present", present.string()));
  put(state, record(SourceKind::codex, "deleted", (dir.path() / "deleted.jsonl").string()));
  put(state, record(SourceKind::codex, "found", (dir.path() / "found.jsonl").string()));
  EXPECT_TRUE(state.reconcile_discovery({discovered(SourceKind::codex, "found", "/x")}).value());
  EXPECT_EQ(state.traces.size(), 2u);
  EXPECT_TRUE(state.traces.contains("codex/deleted"));
  EXPECT_TRUE(state.traces.contains("codex/found"));
  EXPECT_FALSE(state.reconcile_discovery({discovered(SourceKind::codex, "found", "/x")}).value());
}

TEST(DesktopStateTest, ReceiptsAndTheBackupAccount) {
  DesktopState state;
  LocalTrace a = discovered(SourceKind::codex, "a", "/a.jsonl");
  FileObservation seen{5, 6, 7};
  EXPECT_EQ(state.mark_indexed(a, seen, hash('a'), 2).error().display(), "invalid local state: indexed trace is not catalogued");
  EXPECT_EQ(state.mark_uploaded(a, seen, hash('a')).error().display(),
            "invalid local state: cannot record a backup without its account");
  ASSERT_TRUE(state.merge({a}).ok());
  EXPECT_EQ(state.bind_backup_account(BackupAccount{"https://x/", "user_1"}).error().display(),
            "invalid local state: invalid backup account identity");
  EXPECT_TRUE(state.bind_backup_account(kAccount).value());
  EXPECT_EQ(state.mark_uploaded(discovered(SourceKind::codex, "b", "/b"), seen, hash('a')).error().display(),
            "invalid local state: uploaded trace is not catalogued");
  ASSERT_TRUE(state.mark_uploaded(a, seen, hash('c')).ok());
  EXPECT_FALSE(state.bind_backup_account(kAccount).value());
  EXPECT_EQ(state.traces.at("codex/a").uploaded_hash, hash('c'));
  EXPECT_TRUE(state.bind_backup_account(BackupAccount{kAccount.api_origin, "user_02"}).value());
  EXPECT_FALSE(state.traces.at("codex/a").uploaded_hash);
  EXPECT_FALSE(state.traces.at("codex/a").uploaded_observation);

  EXPECT_TRUE(state.prepare_index_receipts(false));
  ASSERT_TRUE(state.mark_indexed(a, seen, hash('d'), 9).ok());
  EXPECT_FALSE(state.prepare_index_receipts(false));
  EXPECT_EQ(state.traces.at("codex/a").indexed_messages, 9u);
  EXPECT_TRUE(state.prepare_index_receipts(true));
  EXPECT_FALSE(state.traces.at("codex/a").indexed_observation);
  EXPECT_EQ(state.index_receipt_version, 1);
  EXPECT_TRUE(state.validate().ok());
}

TEST(DesktopStateTest, ObservationsOfFilesAndTraces) {
  norvane::testing::TemporaryDirectory dir;
  fs::path path = dir.path() / "a.jsonl";
  write_file(path, "abc");
  struct timespec old[2] = {{-300'000'000, 0}, {-300'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  EXPECT_EQ(FileObservation::from_path(path).error().display(),
            "invalid local state: file modification time predates 1970");
  LocalTrace t = discovered(SourceKind::codex, "a", path.string());
  t.size = 3;
  t.modified = ModifiedAt{1'700'000'000, 42};
  EXPECT_EQ(FileObservation::from_trace(t).value(), (FileObservation{3, 1'700'000'000, 42}));
  t.modified.seconds = -1;
  EXPECT_FALSE(FileObservation::from_trace(t).ok());
  EXPECT_EQ(FileObservation::from_path(dir.path() / "missing").error().kind(), DesktopError::Kind::local_file);
}

// Saves of one path from two threads never mix: every load sees one whole state.
TEST(DesktopStateTest, ConcurrentSavesOfOnePathAlwaysReloadAsOneOfTheStates) {
  norvane::testing::TemporaryDirectory dir(norvane::testing::TemporaryDirectory::Medium::memory);
  fs::path path = dir.path() / "state.json";
  DesktopState first = golden_state();
  DesktopState second;
  for (int i = 0; i < 50; ++i) put(second, record(SourceKind::claude_code, "chat" + std::to_string(i), "/c.jsonl"));
  std::atomic<int> bad_saves = 0;
  std::atomic<int> savers = 2;
  auto saver = [&](const DesktopState& state) {
    for (int i = 0; i < 500; ++i) bad_saves += state.save(path).ok() ? 0 : 1;
    --savers;
  };
  std::thread a(saver, std::cref(first));
  std::thread b(saver, std::cref(second));
  int bad_loads = 0;
  while (savers > 0) {
    auto loaded = DesktopState::load(path);
    if (!loaded.ok() || !(*loaded == first || *loaded == second || *loaded == DesktopState{})) ++bad_loads;
  }
  a.join();
  b.join();
  EXPECT_EQ(bad_saves, 0);
  EXPECT_EQ(bad_loads, 0);
  DesktopState loaded = DesktopState::load(path).value();
  EXPECT_TRUE(loaded == first || loaded == second);
}

}  // namespace
}  // namespace norvane::desktop

namespace norvane::desktop {
namespace {

TEST(DesktopStateTest, CheckingAMergeAgreesWithTheMergeAndChangesNothing) {
  DesktopState base;
  StoredTrace known = record(SourceKind::codex, "a", "/a.jsonl");
  known.title = "Title";
  put(base, known);
  auto retitled = discovered(SourceKind::codex, "a", "/a.jsonl");
  retitled.title = "Other";
  const std::vector<std::vector<LocalTrace>> lists{
      {discovered(SourceKind::codex, "a", "/a.jsonl")},
      {discovered(SourceKind::codex, "a", "/moved.jsonl")},
      {retitled},
      {discovered(SourceKind::codex, "a", "/a.jsonl"), discovered(SourceKind::codex, "b", "/b.jsonl")},
      {discovered(SourceKind::codex, "a", "/a.jsonl"), discovered(SourceKind::codex, "a", "/a2.jsonl")},
  };
  for (const auto& list : lists) {
    const DesktopState before = base;
    auto checked = base.merge_changes(list);
    EXPECT_EQ(base, before);
    DesktopState merged = base;
    auto applied = merged.merge(list);
    ASSERT_EQ(checked.ok(), applied.ok()) << list.size();
    if (checked.ok()) {
      EXPECT_EQ(*checked, *applied) << list.back().path;
    }
  }
}

TEST(DesktopStateTest, ASharedLoadIsReusedUntilTheFileIsReplaced) {
  norvane::testing::TemporaryDirectory dir;
  const fs::path path = dir.path() / "state.json";
  DesktopState state;
  put(state, record(SourceKind::codex, "a", "/a.jsonl"));
  ASSERT_TRUE(state.save(path).ok());
  auto first = DesktopState::load_shared(path);
  auto again = DesktopState::load_shared(path);
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_EQ(first->get(), again->get());
  put(state, record(SourceKind::codex, "b", "/b.jsonl"));
  ASSERT_TRUE(state.save(path).ok());
  auto replaced = DesktopState::load_shared(path);
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(**replaced, state);
  EXPECT_EQ((*first)->traces.size(), 1u);
}

}  // namespace
}  // namespace norvane::desktop
