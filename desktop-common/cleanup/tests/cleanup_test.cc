/*
 * These tests cover both halves of cleanup, run against scripted lsof and pgrep and an online
 * service whose copies and faults each test sets, plus a few checks of the real tools. The preview
 * tests cover account binding, the eligibility rules, age scopes counted in whole seconds, tool
 * failures, time bounds and long lsof output. The removal tests check that only proven, unchanged,
 * closed files go, and that any bad online copy or restore answer stops every removal. They also
 * check that the tools are asked again just before removing.
 */
#include "desktop-common/cleanup/cleanup.h"

#include <gtest/gtest.h>

#include "async/child_process.h"
#include "common/tests/temporary_directory.h"
#include "desktop-common/cleanup/tests/cleanup_fixture.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using common_api::SourceKind;
using testing::CleanupFixture;

constexpr auto kClaude = SourceKind::claude_code;
constexpr auto kCodex = SourceKind::codex;

// Only the ids are kept, in order, so the expectations also check the preview's ordering.
std::vector<std::string> ids(const std::vector<common_api::ChatRef>& chats) {
  std::vector<std::string> out;
  for (const auto& chat : chats) out.push_back(chat.chat_id.str());
  return out;
}

// A process that holds `path` open until the test ends.
async::Child hold_open(const fs::path& path) {
  // The path is passed as $0 and redirected to sleep's standard input, so the file stays open
  // while sleep runs.
  async::Command command{"sh", {"-c", "exec sleep 60 < \"$0\"", path.string()}};
  command.stdout_mode = async::OutputMode::null;
  command.stderr_mode = async::OutputMode::null;
  auto child = async::Child::spawn(command).value();
  // Until sleep runs, the shell itself holds the descriptor: either way the file is open.
  return child;
}

using CleanupPreviewTest = CleanupFixture;

TEST_F(CleanupPreviewTest, AStateOfAnotherAccountOrNoneIsRefused) {
  // Both an unbound state (nullopt) and a state bound to another user id give the same refusal.
  for (bool bound : {false, true}) {
    state_.backup_account = bound ? std::optional(BackupAccount{account_.api_origin, "user_other"}) : std::nullopt;
    auto refused = preview();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "invalid local state: These backups belong to another account. Sync this account before freeing space.");
  }
  fs::remove(state_path_);
  // A state file that does not exist is an invalid_state error, not an empty preview.
  auto missing = cleanup_preview(root_ / "absent.json", home_, account_, CleanupScope::all, options_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), DesktopError::Kind::invalid_state);
}

TEST_F(CleanupPreviewTest, OnlyEligibleUnchangedChatsAreListedNewestFirst) {
  fs::create_directories(root_ / "elsewhere");
  write_file(root_ / "elsewhere" / "linked.jsonl", "x\n");
  // c-linked below reuses c-hour's receipt but names this symlink, whose target lies outside the
  // home. It is not listed.
  fs::create_symlink(root_ / "elsewhere" / "linked.jsonl", home_ / ".claude/projects/proj/linked.jsonl");
  std::string user = codex_user_line();
  // c-hour (3600 s) is listed and c-young (3599 s) is not. c-deep sits in a subfolder of a
  // project, c-root directly in projects, c-noreceipt has no receipt, x-live is not archived,
  // x-subagent was not user-started, and x-notjson has no JSON first line. Of the listed chats,
  // x-user is only 10 seconds old.
  std::vector<Chat> chats = {
      {kClaude, "c-hour", ".claude/projects/proj/c-hour.jsonl", "a\n", 3600},
      {kClaude, "c-young", ".claude/projects/proj/c-young.jsonl", "a\n", 3599},
      {kClaude, "c-deep", ".claude/projects/proj/sub/c-deep.jsonl", "a\n", 9000},
      {kClaude, "c-root", ".claude/projects/c-root.jsonl", "a\n", 9000},
      {kClaude, "c-noreceipt", ".claude/projects/proj/c-noreceipt.jsonl", "a\n", 9000, false},
      {kCodex, "x-user", ".codex/archived_sessions/2025/01/x-user.jsonl", user + "more\n", 10},
      {kCodex, "x-live", ".codex/sessions/x-live.jsonl", user, 9000},
      {kCodex, "x-subagent", ".codex/archived_sessions/x-sub.jsonl",
       "{\"type\":\"session_meta\",\"payload\":{\"thread_source\":\"subagent\"}}\n", 9000},
      {kCodex, "x-notjson", ".codex/archived_sessions/x-notjson.jsonl", "not json\n", 9000},
      {kClaude, "c-tie-b", ".claude/projects/proj/c-tie-b.jsonl", "bb\n", 5000},
      {kClaude, "c-tie-a", ".claude/projects/proj/c-tie-a.jsonl", "aaa\n", 5000},
      {kClaude, "c-appended", ".claude/projects/proj/c-appended.jsonl", "a\n", 9000},
  };
  for (const auto& chat : chats) add(chat);
  // Appending after the receipt changes the size and mtime, so c-appended no longer matches its
  // receipt.
  std::ofstream(home_ / ".claude/projects/proj/c-appended.jsonl", std::ios::app) << "b\n";
  StoredTrace linked = state_.traces.at("claude-code/c-hour");
  linked.chat_id = common_api::ChatId::from_str("c-linked").value();
  linked.original_path = (home_ / ".claude/projects/proj/linked.jsonl").string();
  state_.traces["claude-code/c-linked"] = linked;

  auto listed = preview();
  ASSERT_TRUE(listed) << listed.error().display();
  // Newest receipt first: x-user (10 s), c-hour (3600 s), then the two 5000 s ties. c-tie-a comes
  // before c-tie-b although it was added after it.
  EXPECT_EQ(ids(listed->chats), (std::vector<std::string>{"x-user", "c-hour", "c-tie-a", "c-tie-b"}));
  EXPECT_EQ(listed->files, 4u);
  // x-user is the user line plus "more\n" (5 bytes), c-hour is 2 bytes, c-tie-a 4 and c-tie-b 3.
  EXPECT_EQ(listed->bytes, user.size() + 5 + 2 + 4 + 3);

  // Claude Code running takes every Claude Code chat out; Codex chats stay.
  set_pgrep("exit 0");
  EXPECT_EQ(ids(preview()->chats), std::vector<std::string>{"x-user"});
}

TEST_F(CleanupPreviewTest, ScopesCountTheReceiptsAgeInWholeSeconds) {
  // 2592000 s is 30 days and 7776000 s is 90 days. A receipt exactly 30 days old is in the
  // thirty-day scope, one second younger is not, and `all` takes all three.
  add({kClaude, "thirty", ".claude/projects/proj/thirty.jsonl", "a\n", 2592000});
  add({kClaude, "younger", ".claude/projects/proj/younger.jsonl", "a\n", 2591999});
  add({kClaude, "ninety", ".claude/projects/proj/ninety.jsonl", "a\n", 7776000});
  EXPECT_EQ(ids(preview(CleanupScope::thirty_days)->chats), (std::vector<std::string>{"thirty", "ninety"}));
  EXPECT_EQ(ids(preview(CleanupScope::ninety_days)->chats), std::vector<std::string>{"ninety"});
  EXPECT_EQ(preview(CleanupScope::all)->files, 3u);
}

TEST_F(CleanupPreviewTest, ToolFailuresGiveActiveChatCheck) {
  struct Case {
    std::string lsof, pgrep, message;
  };
  // The stderr text is trimmed into the message. lsof exiting 1 with an error fails the check,
  // pgrep exiting 1 means not running but exiting 2 fails, and a 0xFF byte at index 3 of lsof's
  // output is refused as invalid UTF-8.
  std::vector<Case> cases = {
      {"echo '  lsof: broken  ' >&2; exit 1", "exit 1", "could not determine active chat files: lsof: broken"},
      {"exit 0", "echo 'bad regex' >&2; exit 2", "could not determine active chat files: bad regex"},
      {"printf 'n/a\\377b\\n'", "exit 1", "could not determine active chat files: invalid utf-8 sequence of 1 bytes from index 3"},
  };
  for (const auto& c : cases) {
    set_lsof(c.lsof);
    set_pgrep(c.pgrep);
    auto failed = preview();
    ASSERT_FALSE(failed) << c.lsof;
    EXPECT_EQ(failed.error().display(), c.message);
  }
  // A tool path that does not exist fails the same way, carrying the OS error text.
  options_.tools.lsof = (root_ / "no-such-lsof").string();
  auto missing = preview();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "could not determine active chat files: No such file or directory (os error 2)");
}

TEST_F(CleanupPreviewTest, AHungLsofIsBoundedInTime) {
  set_lsof("exec sleep 30");
  // lsof would sleep 30 s, but the 300 ms bound ends the check with active_chat_check.
  options_.tools.time_bound = std::chrono::milliseconds(300);
  auto failed = preview();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), DesktopError::Kind::active_chat_check);
}

TEST_F(CleanupPreviewTest, AnOpenFileNamedAfterTwoMegabytesOfOutputIsStillFound) {
  fs::path path = add({kClaude, "open", ".claude/projects/proj/open.jsonl"});
  add({kClaude, "closed", ".claude/projects/proj/closed.jsonl"});
  // 33000 lines of 54 bytes, 1782000 bytes in all, come before the open path. The path is still
  // found, so output of that size is read to its end.
  set_lsof("i=0; while [ $i -lt 33000 ]; do echo 'n/tmp/padding-padding-padding-padding-padding-padding'; i=$((i+1)); done; echo 'n" +
           path.string() + "'");
  EXPECT_EQ(ids(preview()->chats), std::vector<std::string>{"closed"});
}

TEST(ActiveFilesTest, RealToolsSeeAFileHeldOpenUnderATabbedName) {
  norvane::testing::TemporaryDirectory dir;
  // The tab in the directory name checks that the real lsof's name field keeps the tab intact.
  fs::path path = dir.path() / "tab\there" / "chat.jsonl";
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x\n";
  auto before = open_files();
  ASSERT_TRUE(before) << before.error().display();
  EXPECT_FALSE(before->contains(path));
  auto holder = hold_open(path);
  // The holder may still be starting; its descriptor exists from the fork's redirection on.
  bool seen = false;
  // The loop polls up to 200 times because the holder may not have opened the file yet when spawn
  // returns.
  for (int i = 0; i < 200 && !seen; ++i) {
    auto open = open_files();
    ASSERT_TRUE(open) << open.error().display();
    seen = open->contains(path);
  }
  EXPECT_TRUE(seen);
}

TEST(ActiveFilesTest, AProcessNamedClaudeCountsAsClaudeCodeRunning) {
  // `exec -a claude` runs sleep under the process name claude, which `is_claude_code_running`
  // counts.
  async::Command command{"bash", {"-c", "exec -a claude sleep 60"}};
  auto child = async::Child::spawn(command).value();
  bool running = false;
  // The loop polls because the child may not carry its new name yet when spawn returns.
  for (int i = 0; i < 200 && !running; ++i) running = is_claude_code_running().value();
  EXPECT_TRUE(running);
}

TEST(ActiveFilesTest, LsofLinesNamingPathsAreTheOpenSet) {
  // Only lines of "n" followed by an absolute path count, with a trailing \r dropped.
  // "not/a/name", "nrelative", a bare "n" and empty lines add nothing.
  auto set = parse_lsof_names("p12\r\nfcwd\nn/home/u\r\nn/a b\nnot/a/name\nn\nnrelative\n\nn/last").value();
  EXPECT_EQ(set.paths, (std::set<std::string, std::less<>>{"/home/u", "/a b", "/last"}));
}

using CleanupRemovalTest = CleanupFixture;

TEST_F(CleanupRemovalTest, RemovesOnlyWhatIsProvenAndCountsTheRest) {
  fs::path removed = add({kClaude, "good", ".claude/projects/proj/good.jsonl", "good\n"});
  fs::path codex = add({kCodex, "codex", ".codex/archived_sessions/codex.jsonl", codex_user_line()});
  // (A Claude Code chat without a receipt is not even eligible: its age is unknown.)
  fs::path no_receipt = add({kCodex, "no-receipt", ".codex/archived_sessions/no-receipt.jsonl", codex_user_line(), 7200, false});
  fs::path appended = add({kClaude, "appended", ".claude/projects/proj/appended.jsonl"});
  std::ofstream(appended, std::ios::app) << "more\n";
  fs::path young = add({kClaude, "young", ".claude/projects/proj/young.jsonl", "a\n", 60});
  fs::path held = add({kClaude, "held", ".claude/projects/proj/held.jsonl"});
  fs::path gone = add({kClaude, "gone", ".claude/projects/proj/gone.jsonl"});
  fs::remove(gone);
  // A receipt whose digest is not the file's.
  fs::path wrong = add({kClaude, "wrong", ".claude/projects/proj/wrong.jsonl"});
  state_.traces["claude-code/wrong"].uploaded_hash = common_api::ContentHash::from_str(std::string(64, '0')).value();
  fs::path unselected = add({kClaude, "unselected", ".claude/projects/proj/unselected.jsonl"});
  auto holder = hold_open(held);

  std::vector<common_api::ChatRef> chosen;
  // no-receipt is included among the chosen chats even though it lacks a receipt, alongside chats
  // that are too young, held open, deleted, appended to, or carry a wrong digest.
  for (const char* id : {"good", "appended", "young", "held", "gone", "wrong"}) chosen.push_back(ref(kClaude, id));
  chosen.push_back(ref(kCodex, "codex"));
  chosen.push_back(ref(kCodex, "no-receipt"));
  auto report = clean(chosen);
  ASSERT_TRUE(report) << report.error().display();
  // good (5 bytes) and codex are removed. Of the other chosen chats, two count as skipped and
  // three as unverified, and unselected is never looked at.
  EXPECT_EQ(*report, (CleanupReport{2, 5 + codex_user_line().size(), 2, 3}));
  EXPECT_FALSE(fs::exists(removed));
  EXPECT_FALSE(fs::exists(codex));
  for (const auto& kept : {no_receipt, appended, young, held, wrong, unselected}) EXPECT_TRUE(fs::exists(kept)) << kept;
  // Only two online copies were downloaded, one for each removed chat.
  EXPECT_EQ(counters().restores, 2u);
}

TEST_F(CleanupRemovalTest, ADifferentSavedCopyStopsEverythingBeforeAnyRemoval) {
  fs::path first = add({kClaude, "a-first", ".claude/projects/proj/a-first.jsonl"});
  fs::path second = add({kClaude, "b-second", ".claude/projects/proj/b-second.jsonl", "mine\n"});
  // Saving b-second again replaces its online copy with longer bytes, so its proof fails. a-first
  // stays too, even though nothing was wrong with it.
  save_online(kClaude, "b-second", "mine\nand a longer saved copy\n");
  auto report = clean({ref(kClaude, "a-first"), ref(kClaude, "b-second")});
  ASSERT_FALSE(report);
  EXPECT_EQ(report.error().display(),
            "invalid local state: The saved copy of chat b-second differs from this file. No files were removed.");
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
}

TEST_F(CleanupRemovalTest, ARestoreAnswerWithoutAValidDigestStopsEverything) {
  fs::path path = add({kClaude, "chat", ".claude/projects/proj/chat.jsonl"});
  struct Case {
    std::string fault;
    DesktopError::Kind kind;
  };
  // A malformed digest, a well-formed digest that is not that of the bytes, and a server error
  // each stop the run with their own kind.
  std::vector<Case> cases = {
      {R"({"endpoint":"restore","hash":"missing"})", DesktopError::Kind::invalid_restore_response},
      {R"({"endpoint":"restore","hash":"ABC"})", DesktopError::Kind::invalid_restore_response},
      {R"({"endpoint":"restore","hash":")" + std::string(64, 'a') + R"("})", DesktopError::Kind::restore_digest_mismatch},
      {R"({"endpoint":"restore","status":500,"body":"down"})", DesktopError::Kind::response},
  };
  for (const auto& c : cases) {
    control("/control/faults", c.fault);
    auto report = clean({ref(kClaude, "chat")});
    ASSERT_FALSE(report) << c.fault;
    EXPECT_EQ(report.error().kind(), c.kind) << c.fault;
    // The file is checked after every case, so no fault lets a removal through.
    EXPECT_TRUE(fs::exists(path));
  }
}

TEST_F(CleanupRemovalTest, ClaudeCodeStartingAfterVerificationRemovesNothing) {
  fs::path path = add({kClaude, "chat", ".claude/projects/proj/chat.jsonl"});
  // The first question is answered "not running", every later one "running".
  set_pgrep("[ \"$(wc -l < " + (tools_dir_ / "pgrep.runs").string() + ")\" -gt 1 ] && exit 0; exit 1");
  auto report = clean({ref(kClaude, "chat")});
  ASSERT_TRUE(report) << report.error().display();
  // The chat was proven, then counted as skipped when the second check found Claude Code running.
  EXPECT_EQ(*report, (CleanupReport{0, 0, 1, 0}));
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(CleanupRemovalTest, AnEmptySelectionStillAsksTheToolsTwiceAndDownloadsNothing) {
  add({kClaude, "chat", ".claude/projects/proj/chat.jsonl"});
  auto report = clean({});
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, CleanupReport{});
  // With nothing chosen, the tools are still asked once to prove and once before removing, giving
  // two runs each, and nothing is downloaded.
  EXPECT_EQ(runs_of("lsof"), 2u);
  EXPECT_EQ(runs_of("pgrep"), 2u);
  EXPECT_EQ(counters().restores, 0u);
}

TEST_F(CleanupRemovalTest, AFileChangedSinceItWasProvenIsLeftAlone) {
  fs::path path = add({kClaude, "chat", ".claude/projects/proj/chat.jsonl"});
  auto target_identity = [&] {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return FileIdentity::of(info);
  };
  // The identity is taken before the swap, as a proof would have recorded it.
  VerifiedTarget target{path, *state_.traces.at("claude-code/chat").uploaded_observation, target_identity(),
                        ref(kClaude, "chat")};
  // Same size and time, but another file put in its place.
  fs::path replacement = path;
  replacement += ".new";
  fs::copy_file(path, replacement);
  set_mtime(replacement, now_ - 7200);
  // The rename puts a new file at the path with the same size and mtime, so only the identity
  // tells the two apart.
  fs::rename(replacement, path);
  ApplicationStore store = client_.store();
  CleanupReport report;
  ASSERT_TRUE(cleanup_verified_targets({target}, store, options_, report));
  EXPECT_EQ(report, (CleanupReport{0, 0, 1, 0}));
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(CleanupRemovalTest, CleanupInactiveConsidersEveryChatOfTheState) {
  fs::path a = add({kClaude, "a", ".claude/projects/proj/a.jsonl"});
  fs::path b = add({kCodex, "b", ".codex/archived_sessions/b.jsonl", codex_user_line()});
  save_state();
  // With no selection given, both the kClaude and the kCodex chat of the state are proven and
  // removed.
  auto report = testing::run(runtime_, cleanup_inactive(client_, state_path_, home_, options_));
  ASSERT_TRUE(report) << report.error().display();
  EXPECT_EQ(report->files, 2u);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
}

TEST_F(CleanupRemovalTest, StableHashIsTheDigestOfAnUnchangedFile) {
  fs::path path = add({kClaude, "chat", ".claude/projects/proj/chat.jsonl", "hello\n"});
  // The digest of the unchanged file equals the digest of its written bytes.
  EXPECT_EQ(stable_hash(path).value(), common::blake3_hex("hello\n"));
  // A missing file is a local_file error, not the empty result kept for a file that changes while
  // it is read.
  EXPECT_EQ(stable_hash(root_ / "absent").error().kind(), DesktopError::Kind::local_file);
}

}  // namespace
}  // namespace norvane::desktop
