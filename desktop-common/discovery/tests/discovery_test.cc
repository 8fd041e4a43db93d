/*
 * Tests discovery against a temporary home directory. Helpers write Claude Code and Codex JSONL
 * records with fixed modification times. discover runs discover_traces_in and fails the test on an
 * error, and summary reduces each found chat to "source/chat id | title" so whole results compare
 * at once. The cases cover ordering and titles, the head-scan limit, per-file faults, read errors,
 * title rules, the inspect cache, a stopped walk, and listing order under concurrent reads.
 */
#include "desktop-common/discovery/discovery.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "common/tests/temporary_directory.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using common_api::SourceKind;

// A fixed modification time in seconds; tests subtract seconds from it to order files from newest
// to oldest.
constexpr std::int64_t kNow = 1'700'000'000;
const std::string kUuid = "0199aaaa-bbbb-cccc-dddd-eeeeeeeeeeee";

// cwd and text are pasted into the JSON unescaped, so callers write JSON escapes such as "\\n"
// themselves.
std::string claude_user(std::string_view cwd, std::string_view text) {
  return R"({"parentUuid":null,"isSidechain":false,"uuid":"u1","timestamp":"2026-03-04T05:06:07.890Z","userType":"external","entrypoint":"cli","cwd":")" +
         std::string(cwd) +
         R"(","sessionId":"s","version":"2.1.3","gitBranch":"main","type":"user","message":{"role":"user","content":")" +
         std::string(text) + "\"}}\n";
}
std::string custom_title(std::string_view text) {
  return R"({"type":"custom-title","customTitle":")" + std::string(text) + R"(","sessionId":"s"})" "\n";
}
std::string ai_title(std::string_view text) {
  return R"({"type":"ai-title","sessionId":"s","aiTitle":")" + std::string(text) + "\"}\n";
}

// extra is inserted just before the payload's closing brace, so it must begin with a comma.
std::string codex_meta(std::string_view id, std::string_view cwd, std::string_view extra = "") {
  return R"({"timestamp":"2026-03-01T09:00:00.000Z","type":"session_meta","payload":{"id":")" + std::string(id) +
         R"(","session_id":")" + std::string(id) + R"(","timestamp":"2026-03-01T09:00:00.000Z","cwd":")" + std::string(cwd) +
         R"(","originator":"codex_cli_rs","cli_version":"0.60.0","source":"cli","model_provider":"openai","base_instructions":null,"history_mode":"full")" + std::string(extra) + "}}\n";
}
std::string codex_request(std::string_view text) {
  return R"({"timestamp":"2026-03-01T09:00:01.000Z","type":"event_msg","payload":{"type":"user_message","message":")" +
         std::string(text) + R"(","images":[],"local_images":[],"text_elements":[]}})" "\n";
}

std::string codex_message(std::string_view role, std::string_view text) {
  return R"({"timestamp":"2026-03-01T09:00:01.000Z","type":"response_item","payload":{"type":"message","role":")" +
         std::string(role) + R"(","content":[{"type":"input_text","text":")" + std::string(text) + R"("}]}})" "\n";
}

class DiscoveryTest : public ::testing::Test {
 protected:
  fs::path home() const { return dir_.path(); }

  // Creates missing folders, then sets both access and modification times to mtime, so that
  // ordering does not depend on when the test ran.
  fs::path write(const fs::path& relative, std::string_view text, std::int64_t mtime = kNow) {
    fs::path path = home() / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
  }

  // A failure is recorded and an empty Discovery is returned, so the rest of the test still runs.
  Discovery discover(InspectCache* cache = nullptr) {
    auto found = discover_traces_in(home(), cache);
    EXPECT_TRUE(found.ok()) << (found.ok() ? "" : found.error().display());
    return found.ok() ? std::move(found).value() : Discovery{};
  }

  norvane::testing::TemporaryDirectory dir_;
};

// A chat without a title shows as "-".
std::vector<std::string> summary(const Discovery& found) {
  std::vector<std::string> out;
  for (const LocalTrace& t : found.traces) {
    out.push_back(std::string(to_string(t.source)) + "/" + t.chat_id.str() + " | " + t.title.value_or("-"));
  }
  return out;
}

// An empty home has neither ".claude" nor ".codex"; that is no error and skips nothing.
TEST_F(DiscoveryTest, AHomeWithoutAgentsHasNoChats) {
  Discovery found = discover();
  EXPECT_TRUE(found.traces.empty());
  EXPECT_TRUE(found.skipped.empty());
}

TEST_F(DiscoveryTest, FindsChatsTitlesAndLineageAsRecorded) {
  // The index holds one named entry, a non-JSON line and an entry without thread_name. The bad
  // lines cause no skip, and the named entry is shown verbatim with its spaces, unlike titles
  // taken from chat content.
  write(".codex/session_index.jsonl", R"({"id":")" + kUuid + R"(","thread_name":"  Indexed   name "})" "\nnot json\n" R"({"id":"plain-name"})" "\n");
  const std::string uuid_claude = "11111111-2222-3333-4444-555555555555";
  // The custom title wins over the AI title. The JSON "\\t" becomes a tab, and collapsing
  // whitespace gives "Custom title".
  write(".claude/projects/-w/" + uuid_claude + ".jsonl",
        custom_title("  Custom \\t title") + ai_title("AI") + claude_user("/nowhere/w", "do it"), kNow);
  write(".claude/projects/-w/generated.jsonl", ai_title("Generated") + claude_user("/nowhere/w", "x"), kNow - 1);
  // The request's leading blank line and "# " are removed, runs of white space collapse, and only
  // the first line is kept: "Fix the bug".
  write(".claude/projects/-w/request.jsonl", claude_user("/nowhere/w", "\\n  # Fix   the\\tbug \\nmore"), kNow - 2);
  // Unparseable content does not skip the chat; it gets the default "Claude Code chat" title.
  write(".claude/projects/-w/broken.jsonl", "{oops\n", kNow - 3);
  // A file with only a title record has no conversation record, so it is not a chat at all.
  write(".claude/projects/-w/not-a-chat.jsonl", custom_title("Only a title"), kNow - 4);
  // The ".jsonl" match is case-sensitive, so this file and the next are ignored.
  write(".claude/projects/-w/UPPER.JSONL", claude_user("/w", "x"), kNow - 4);
  write(".claude/projects/-w/mixed.Jsonl", claude_user("/w", "x"), kNow - 4);
  // Neither link is followed, so the linked file and the linked folder add no duplicates.
  fs::create_symlink(home() / ".claude/projects/-w/request.jsonl", home() / ".claude/projects/linked.jsonl");
  fs::create_directory_symlink(home() / ".claude/projects/-w", home() / ".claude/projects/linked-dir");
  write(".codex/sessions/2026/03/rollout-2026-03-01T09-00-00-" + kUuid + ".jsonl",
        codex_meta(kUuid, home().string(),
                   R"(,"git":{"repository_url":"https://github.com/acme/app.git"},"agent_nickname":"scout")") +
            codex_request("ignored"),
        kNow);
  // The chat id comes from the file name, "plain-name", not from the payload's "other-id". Its
  // index entry has no thread_name, so the request supplies the title.
  write(".codex/archived_sessions/plain-name.jsonl",
        codex_meta("other-id", "/nowhere/w", R"(,"parent_thread_id":"parent-1","agent_path":"/root/scout")") +
            codex_request("# Heading   here\\nsecond line"),
        kNow);

  Discovery found = discover();
  EXPECT_TRUE(found.skipped.empty());
  // Newest first. The three chats at kNow keep walk order: Claude Code projects, then Codex
  // sessions, then archived sessions. The rest follow at kNow-1, kNow-2 and kNow-3.
  EXPECT_EQ(summary(found), (std::vector<std::string>{
                                "claude-code/" + uuid_claude + " | Custom title",
                                "codex/" + kUuid + " |   Indexed   name ",
                                "codex/plain-name | Heading here",
                                "claude-code/generated | Generated",
                                "claude-code/request | Fix the bug",
                                "claude-code/broken | Claude Code chat",
                            }));
  // This chat's working directory is the home, which exists, and its recorded remote gives the
  // project identity directly.
  const LocalTrace& indexed = found.traces[1];
  EXPECT_EQ(indexed.cwd, home().string());
  EXPECT_TRUE(indexed.project_from_remote);
  EXPECT_EQ(indexed.project_id->str(), "repository-v2:github.com/acme/app");
  EXPECT_EQ(indexed.agent_nickname, "scout");
  EXPECT_EQ(indexed.modified, (ModifiedAt{kNow, 0}));
  const LocalTrace& archived = found.traces[2];
  EXPECT_EQ(archived.parent_chat_id->str(), "parent-1");
  EXPECT_EQ(archived.agent_path, "/root/scout");
  EXPECT_FALSE(archived.project_id);  // its working directory does not exist
  EXPECT_FALSE(archived.project_from_remote);
  EXPECT_EQ(archived.path, (home() / ".codex/archived_sessions/plain-name.jsonl").string());
  EXPECT_EQ(archived.size, fs::file_size(archived.path));
}

// The temporary home is no repository, so both chats get the same "path:" identity of the
// canonical work folder.
TEST_F(DiscoveryTest, AWorkingDirectoryIsGivenItsProjectIdentity) {
  fs::path work = home() / "work";
  fs::create_directories(work);
  write(".claude/projects/-work/a.jsonl", claude_user(work.string(), "x"));
  write(".claude/projects/-work/b.jsonl", claude_user(work.string(), "y"));
  Discovery found = discover();
  ASSERT_EQ(found.traces.size(), 2u);
  EXPECT_EQ(found.traces[0].project_id->str(), "path:" + fs::canonical(work).string());
  EXPECT_EQ(found.traces[1].project_id, found.traces[0].project_id);
  EXPECT_FALSE(found.traces[0].project_from_remote);
}

TEST_F(DiscoveryTest, OnlyLinesWithinTheFirst262144BytesAreSearchedForMetadata) {
  // A first line of filler that brings the metadata line's end to exactly the limit, or one past it.
  auto file_with_cwd_ending_at = [](std::uint64_t end) {
    std::string meta = codex_meta("id", "/nowhere/w");
    // meta carries its own newline, so filler, "\n" and meta together are exactly end bytes. At
    // kHeadScanBytes the metadata line ends on the limit; one byte more and it crosses it.
    std::string filler(end - meta.size() - 1, 'x');
    return filler + "\n" + meta;
  };
  write(".codex/sessions/within.jsonl", file_with_cwd_ending_at(kHeadScanBytes));
  write(".codex/sessions/beyond.jsonl", file_with_cwd_ending_at(kHeadScanBytes + 1));
  // One 786432-byte line with no newline gives no whole line to search, yet the file is still a
  // chat.
  write(".codex/sessions/one-long-line.jsonl", std::string(3 * kHeadScanBytes, 'y'));
  Discovery found = discover();
  ASSERT_EQ(found.traces.size(), 3u);
  for (const LocalTrace& t : found.traces) {
    // All three are chats, but only "within" has its working directory read.
    EXPECT_EQ(t.cwd.has_value(), t.chat_id.str() == "within") << t.chat_id.str();
  }
}

TEST_F(DiscoveryTest, FaultsOfOneFileSkipOnlyThatChat) {
  write(".codex/sessions/a/rollout-" + kUuid + ".jsonl", codex_meta(kUuid, "/w") + codex_request("first"), kNow);
  // Same chat id as the sessions file. Sessions are walked before archived sessions, so this copy
  // is the one skipped as a duplicate.
  write(".codex/archived_sessions/rollout-copy-" + kUuid + ".jsonl", codex_meta(kUuid, "/w") + codex_request("copy"), kNow);
  // A backslash makes the name an unsafe chat id, so this skip has no chat_id.
  write(".codex/sessions/b/bad\\name.jsonl", codex_meta("x", "/w"));
  write(".codex/sessions/b/bad-parent.jsonl", codex_meta("x", "/w", R"(,"parent_thread_id":"a/b")"));
  write(".codex/sessions/b/bad-remote.jsonl", codex_meta("x", "/w", R"(,"git":{"repository_url":"git@host:a\u0001b"})"));
  fs::path locked = write(".claude/projects/-w/locked.jsonl", claude_user("/w", "x"));
  write(".claude/projects/-w/fine.jsonl", claude_user("/w", "fine"));
  ::chmod(locked.c_str(), 0);
  // A folder that may not be listed is passed over like a file.
  fs::path closed = home() / ".claude/projects/-closed";
  write(".claude/projects/-closed/inside.jsonl", claude_user("/w", "inside"));
  ::chmod(closed.c_str(), 0);
  bool root = ::geteuid() == 0;  // root reads the file all the same

  Discovery found = discover();
  ::chmod(closed.c_str(), 0700);
  std::vector<std::string> expected{"claude-code/fine | fine", "codex/" + kUuid + " | first"};
  if (root) expected.push_back("claude-code/locked | x");
  if (root) expected.push_back("claude-code/inside | inside");
  std::vector<std::string> got = summary(found);
  // Both lists are sorted because order is not what this test checks.
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);

  std::map<std::string, std::string> skipped;
  for (const SkippedTrace& s : found.skipped) skipped[fs::path(s.path).filename().string()] = s.error.display();
  EXPECT_EQ(skipped["rollout-copy-" + kUuid + ".jsonl"], "invalid local state: more than one local file claims codex chat " + kUuid);
  EXPECT_EQ(skipped["bad\\name.jsonl"],
            "could not access " + (home() / ".codex/sessions/b/bad\\name.jsonl").string() +
                ": trace name is not a safe chat identifier");
  EXPECT_TRUE(skipped["bad-parent.jsonl"].ends_with(": parent trace ID is not a safe chat identifier"));
  EXPECT_EQ(skipped["bad-remote.jsonl"],
            "invalid project identity: project identity must be non-empty and contain no control characters");
  if (!root) {
    EXPECT_TRUE(skipped["locked.jsonl"].starts_with("could not access " + locked.string() + ": Permission denied"))
        << skipped["locked.jsonl"];
  }
  if (!root) {
    EXPECT_EQ(skipped["-closed"], "could not access " + closed.string() + ": Permission denied") << skipped["-closed"];
  }
  // Four skips for everyone (duplicate copy, bad name, bad parent, bad remote); without root, the
  // locked file and the closed folder are added.
  EXPECT_EQ(found.skipped.size(), root ? 4u : 6u);
  for (const SkippedTrace& s : found.skipped) {
    // chat_id is absent only for the backslash name and for the folder.
    EXPECT_EQ(s.chat_id.has_value(), s.path.find('\\') == std::string::npos && s.path != closed.string()) << s.path;
  }
}

// Also for root, whom no file mode stops: reading a directory fails.
TEST_F(DiscoveryTest, AReadFailureIsLocalFileWithThePath) {
  // A directory with a ".jsonl" name passes any permission check but cannot be read as a file,
  // even by root.
  fs::path dir = home() / "not-a-file.jsonl";
  fs::create_directories(dir);
  auto inspected = inspect(dir, SourceKind::claude_code, {});
  ASSERT_FALSE(inspected.ok());
  EXPECT_EQ(inspected.error().kind(), DesktopError::Kind::local_file);
  EXPECT_EQ(inspected.error().path(), dir);
  EXPECT_EQ(inspect(home() / "missing.jsonl", SourceKind::codex, {}).error().kind(), DesktopError::Kind::local_file);
}

TEST_F(DiscoveryTest, TitlesAreCappedAt512CharactersOnACharacterBoundary) {
  std::string long_title;
  // Six hundred "é", each two bytes in UTF-8.
  for (int i = 0; i < 600; ++i) long_title += "é";
  write(".claude/projects/-w/long.jsonl", custom_title(long_title) + claude_user("/w", "x"));
  Discovery found = discover();
  ASSERT_EQ(found.traces.size(), 1u);
  // Capping at kMaxTitleChars characters keeps 2 × kMaxTitleChars bytes, so no "é" is split.
  EXPECT_EQ(*found.traces[0].title, long_title.substr(0, 2 * kMaxTitleChars));
  EXPECT_EQ(capped_title("short"), "short");
}

TEST_F(DiscoveryTest, TitleRules) {
  // Each pair is a request text and the expected title; all-blank text gives no title.
  const std::pair<std::string, std::optional<std::string>> requests[] = {
      {"\n  \r\n# Fix   the\tbug \r\nlater", "Fix the bug"},
      {"#heading", "#heading"},
      {"# ", "#"},  // trimmed first, so no "# " is left to remove
      {"#  Two", "Two"},
      {" \n\t\n", std::nullopt},
      {"\u00a0 word\u2003two ", "word two"},
  };
  for (const auto& [text, title] : requests) EXPECT_EQ(title_from_user_request(text), title) << text;
  // Interior runs of white space, newlines included, become one space, and the ends are trimmed.
  EXPECT_EQ(normalize_title("  a \n b  "), "a b");
  EXPECT_EQ(normalize_title(" \t "), std::nullopt);
}

// Recent Codex releases write the request only as a message: without a request event the first
// message of the user's own is the title; the environment and instructions Codex adds are not.
TEST_F(DiscoveryTest, ACodexChatWithoutARequestEventIsTitledByTheUsersFirstMessage) {
  // Codex's own environment, instructions and developer messages, none of which may become the
  // title.
  const std::string context = codex_message("user", "<environment_context>\\n  <cwd>/w</cwd>\\n</environment_context>") +
                              codex_message("user", "# AGENTS.md instructions for /w\\n\\n<INSTRUCTIONS>x</INSTRUCTIONS>") +
                              codex_message("developer", "<permissions instructions>x</permissions instructions>");
  write(".codex/sessions/messages-only.jsonl",
        codex_meta("a", "/w") + context + codex_message("user", "  \\n# Add a   changelog\\nthen test") +
            codex_message("user", "second request"));
  // With nothing but added context, the chat gets the default "Codex chat" title.
  write(".codex/sessions/context-only.jsonl", codex_meta("b", "/w") + context, kNow - 1);
  // The request event still comes first when there is one.
  write(".codex/sessions/both.jsonl",
        codex_meta("c", "/w") + codex_message("user", "message text") + codex_request("event text"), kNow - 2);
  EXPECT_EQ(summary(discover()), (std::vector<std::string>{
                                     "codex/messages-only | Add a changelog",
                                     "codex/context-only | Codex chat",
                                     "codex/both | event text",
                                 }));
}

TEST_F(DiscoveryTest, TheCacheChangesNothingButWhatIsRead) {
  // An empty index names no thread, so titles come from the files.
  write(".codex/session_index.jsonl", "");
  fs::path codex = write(".codex/sessions/rollout-" + kUuid + ".jsonl", codex_meta(kUuid, "/w") + codex_request("from file"), kNow);
  fs::path claude = write(".claude/projects/-w/c.jsonl", custom_title("Old") + claude_user("/w", "x"), kNow - 1);
  fs::path gone = write(".claude/projects/-w/gone.jsonl", claude_user("/w", "bye"), kNow - 2);
  InspectCache cache;
  // Each round discovers once through the cache and once reading every file, and requires
  // identical results.
  auto same_with_and_without = [&] {
    Discovery cached = discover(&cache);
    Discovery uncached = discover(nullptr);
    EXPECT_EQ(cached.traces, uncached.traces);
    return summary(cached);
  };
  EXPECT_EQ(same_with_and_without(), (std::vector<std::string>{"codex/" + kUuid + " | from file", "claude-code/c | Old",
                                                               "claude-code/gone | bye"}));
  // One entry per inspected chat file; the index is not cached.
  EXPECT_EQ(cache.size(), 3u);
  // A new thread name applies to a cached file; a changed file is read again.
  write(".codex/session_index.jsonl", R"({"id":")" + kUuid + R"(","thread_name":"Named"})" "\n");
  // Size and modification time stay the same ("Old" and "New" have equal length), so only the
  // file's change time can show that it must be read again.
  write(claude.lexically_relative(home()), custom_title("New") + claude_user("/w", "x"), kNow - 1);
  fs::remove(gone);
  EXPECT_EQ(same_with_and_without(), (std::vector<std::string>{"codex/" + kUuid + " | Named", "claude-code/c | New"}));
  // The removed file's entry is dropped from the cache.
  EXPECT_EQ(cache.size(), 2u);
  write(".codex/session_index.jsonl", "");
  // Emptying the index again brings back the title read from the file.
  EXPECT_EQ(same_with_and_without()[0], "codex/" + kUuid + " | from file");
}

// A stopped walk reads no further file, and the cache keeps what the walk did not reach.
TEST_F(DiscoveryTest, AStoppedWalkReadsNoFurtherFileAndKeepsTheCache) {
  for (int i = 0; i < 3; ++i) write(".claude/projects/-w/c" + std::to_string(i) + ".jsonl", claude_user("/w", "x"));
  InspectCache cache;
  EXPECT_EQ(discover(&cache).traces.size(), 3u);
  for (int i = 3; i < 6; ++i) write(".claude/projects/-w/c" + std::to_string(i) + ".jsonl", claude_user("/w", "x"));
  std::stop_source stop;
  // Stopping before the walk begins means no file is read: nothing is returned, nothing is added
  // to the cache, and nothing is removed from it.
  stop.request_stop();
  auto found = discover_traces_in(home(), &cache, stop.get_token());
  ASSERT_TRUE(found.ok()) << found.error().display();
  EXPECT_TRUE(found->traces.empty());
  EXPECT_EQ(cache.size(), 3u);
}

// Chats are read several at a time, yet come back in the order the folders list them (equal
// times), and of two files claiming one chat the one listed first is kept, as when read in turn.
TEST_F(DiscoveryTest, ChatsReadTogetherComeBackInListingOrder) {
  for (int i = 0; i < 64; ++i) {
    // Some chats are read to a large end, so that reads finish out of order.
    std::string text = claude_user("/w", "x");
    // Every seventh chat gets 2000 extra lines, so its read finishes after its neighbours'.
    if (i % 7 == 0) {
      for (int line = 0; line < 2'000; ++line) text += claude_user("/w", "more");
    }
    write(".claude/projects/-w/c" + std::to_string(i) + ".jsonl", text);
    // All 64 Codex files claim the same chat, kUuid.
    write(".codex/sessions/d/rollout-" + std::to_string(i) + "-" + kUuid + ".jsonl", codex_meta(kUuid, "/w"));
  }
  std::vector<std::string> listed;
  // Reads each folder in readdir order, the order discovery walks it.
  for (const char* folder : {".claude/projects/-w", ".codex/sessions/d"}) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir((home() / folder).c_str()), ::closedir);
    ASSERT_TRUE(dir);
    while (const dirent* item = ::readdir(dir.get())) {
      if (fs::path(item->d_name).extension() == ".jsonl") listed.push_back((home() / folder / item->d_name).string());
    }
  }
  Discovery found = discover();
  std::vector<std::string> paths;
  for (const LocalTrace& t : found.traces) paths.push_back(t.path);
  // Every Claude Code chat, then the first Codex file listed; the other 63 claim its chat again.
  std::vector<std::string> expected(listed.begin(), listed.begin() + 65);
  EXPECT_EQ(paths, expected);
  ASSERT_EQ(found.skipped.size(), 63u);
  // The 63 duplicates are skipped in listing order.
  for (std::size_t i = 0; i < found.skipped.size(); ++i) EXPECT_EQ(found.skipped[i].path, listed[65 + i]);
}

}  // namespace
}  // namespace norvane::desktop
