/*
 * Table-driven tests covering how ProjectInfo and RevisionInfo records are read and checked, and
 * the names they derive. They also cover how a chat's sub-agent path becomes its visible title and
 * relative path, the accessibility and storage texts, and how the subagent and worktree JSON keys
 * are read. Each table runs every case, and the failing input is streamed into the assertion
 * message.
 */
#include <gtest/gtest.h>

#include "ui/records/chat.h"
#include "ui/records/reader.h"
#include "ui/records/tests/snapshot_fixture.h"

namespace norvane::ui {
namespace {

namespace bj = boost::json;

// Parses the JSON text with boost::json, which throws on malformed input, then hands the value to
// read_record.
template <typename T>
Result<T> read(const char* json) {
  return read_record<T>(bj::parse(json));
}

struct CheckCase {
  const char* json;
  const char* error;  // nullptr: valid
};

// Inputs that look filled can still fail with the "must not be empty" message: a slash in a github
// user, a slash in a remote host, the root directory and a relative repository path.
// Whitespace-only user and repo pass, and standalone accepts keys it does not need.
TEST(ProjectInfo, Checks) {
  const char* kEmpty = "kind: Project fields must not be empty";
  for (const CheckCase& c : {
           CheckCase{R"({"kind":"github","user":"","repo":""})", kEmpty},
           CheckCase{R"({"kind":"github","user":"a/b","repo":"x"})", kEmpty},
           CheckCase{R"({"kind":"remote","host":"git.example/x","path":"p"})", kEmpty},
           CheckCase{R"({"kind":"local_directory","path":"/"})", kEmpty},
           CheckCase{R"({"kind":"local_repository","path":"src/app"})", kEmpty},
           CheckCase{R"({"kind":"gitlab","user":"a","repo":"b"})", "kind: unknown kind"},
           CheckCase{R"({"kind":"github","user":"octo"})", "repo: required key is missing"},
           CheckCase{R"({"kind":"github","user":" ","repo":" "})", nullptr},
           CheckCase{R"({"kind":"remote","host":"git.example","path":"team/sub/tool"})", nullptr},
           CheckCase{R"({"kind":"standalone","user":"x","path":"/y"})", nullptr},
       }) {
    auto project = read<ProjectInfo>(c.json);
    if (c.error == nullptr) {
      EXPECT_TRUE(project.ok()) << c.json;
    } else {
      // ASSERT ends the test on an unexpected success, so error() is only read from a failed
      // result.
      ASSERT_FALSE(project.ok()) << c.json;
      EXPECT_EQ(project.error().message(), c.error) << c.json;
    }
  }
}

// The cases pin down the commit rule: six hex digits fail and seven pass, either letter case
// passes, and a non-hex 'g' fails. A blank or newline-only branch fails, while an absent or null
// branch passes, and an unavailable revision ignores its commit.
TEST(RevisionInfo, Checks) {
  const char* kInvalid = "kind: Revision fields are invalid";
  for (const CheckCase& c : {
           CheckCase{R"({"kind":"git","branch":"main","commit":"012345"})", kInvalid},
           CheckCase{R"({"kind":"git","branch":"main","commit":"0123abc"})", nullptr},
           CheckCase{R"({"kind":"git","branch":"main","commit":"0123ABC"})", nullptr},
           CheckCase{R"({"kind":"git","branch":"main","commit":"0123abg"})", kInvalid},
           CheckCase{R"({"kind":"git","branch":"   ","commit":"0123abc"})", kInvalid},
           CheckCase{R"({"kind":"git","branch":"\n","commit":"0123abc"})", kInvalid},
           CheckCase{R"({"kind":"git","commit":"0123abc"})", nullptr},
           CheckCase{R"({"kind":"git","branch":null,"commit":"0123abc"})", nullptr},
           CheckCase{R"({"kind":"git","branch":"main"})", "commit: required key is missing"},
           CheckCase{R"({"kind":"unavailable","commit":"zz"})", nullptr},
           CheckCase{R"({"kind":"svn"})", "kind: unknown kind"},
           // Fullwidth hex digits count as hex digits, and there is no upper bound on length.
           CheckCase{"{\"kind\":\"git\",\"commit\":\"\xEF\xBC\x90\xEF\xBC\xA1\xEF\xBD\x86" "0123\"}", nullptr},
           CheckCase{R"({"kind":"git","commit":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})", nullptr},
       }) {
    auto revision = read<RevisionInfo>(c.json);
    if (c.error == nullptr) {
      // The error message is streamed only when reading failed.
      EXPECT_TRUE(revision.ok()) << c.json << " " << (revision.ok() ? "" : revision.error().message());
    } else {
      ASSERT_FALSE(revision.ok()) << c.json;
      EXPECT_EQ(revision.error().message(), c.error) << c.json;
    }
  }
}

// The detail name abbreviates the home prefix "/Users/me" to "~" only at a path-component
// boundary: "/Users/me/src/app" becomes "~/src/app", but "/Users/meg/x" stays whole. A repository
// path ending in "/.git" takes its display name from the parent folder.
TEST(ProjectInfo, DerivedNames) {
  struct Case {
    ProjectInfo project;
    const char* id;
    const char* display;
    const char* detail;
  };
  for (const Case& c : {
           Case{ProjectInfo::github("octo", "tool"), "github:octo/tool", "octo/tool", "octo/tool"},
           Case{ProjectInfo::remote("git.example", "team/sub/tool"), "remote:git.example/team/sub/tool",
                "git.example/team/sub/tool", "git.example/team/sub/tool"},
           Case{ProjectInfo::local_repository("/Users/me/src/app/.git"), "repository:/Users/me/src/app/.git", "app",
                "~/src/app"},
           Case{ProjectInfo::local_repository("/Users/me/src/app"), "repository:/Users/me/src/app", "app", "~/src/app"},
           Case{ProjectInfo::local_directory("/tmp/scratch"), "directory:/tmp/scratch", "scratch", "/tmp/scratch"},
           Case{ProjectInfo::local_directory("/Users/meg/x"), "directory:/Users/meg/x", "x", "/Users/meg/x"},
           Case{ProjectInfo::standalone(), "standalone", "Local chat", "Local chat"},
           Case{ProjectInfo::unavailable(), "unavailable", "Project unavailable", "Project unavailable"},
       }) {
    EXPECT_EQ(c.project.id(), c.id);
    EXPECT_EQ(c.project.display_name(), c.display);
    EXPECT_EQ(c.project.detail_name("/Users/me"), c.detail);
  }
  EXPECT_EQ(ProjectInfo::standalone().context_system_image(), "bubble.left.and.bubble.right");
  EXPECT_FALSE(ProjectInfo::unavailable().context_system_image());
}

TEST(RevisionInfo, DerivedNames) {
  EXPECT_EQ(RevisionInfo::git("main", "0123456789abcdef").context_name(), "main");
  // With no branch, the name is "Detached · " plus the first 8 characters of the commit, while
  // commit_hash() keeps all 16.
  EXPECT_EQ(RevisionInfo::git(std::nullopt, "0123456789abcdef").context_name(), "Detached · 01234567");
  EXPECT_EQ(RevisionInfo::git(std::nullopt, "0123456789abcdef").commit_hash(), "0123456789abcdef");
  EXPECT_FALSE(RevisionInfo::unavailable().context_name());
  EXPECT_FALSE(RevisionInfo::unavailable().commit_hash());
}

// A null agent_path leaves the sub-agent's path empty; the other fields are fixed so summaries can
// be compared word for word.
Chat subagent_chat(const char* agent_path) {
  Chat chat;
  chat.title = "Parent title";
  chat.source = AgentSource::codex;
  chat.subagent = SubagentInfo{"codex/p", agent_path ? std::optional<std::string>(agent_path) : std::nullopt, "Ada"};
  chat.project = ProjectInfo::github("octo", "tool");
  chat.local = true;
  chat.uploaded = true;
  chat.archive_status = ArchiveStatus::active;
  return chat;
}

TEST(Chat, VisibleTitleAndRelativePath) {
  struct Case {
    const char* agent_path;
    const char* title;
    std::optional<std::string> relative;
  };
  // The title comes from the last path component, with underscores turned into spaces and the
  // first character fully uppercased ("ßig" gives "SSig"). The relative path drops only the
  // leading "root", joins the remaining components with " › " and keeps their case. "///" has no
  // components, so the chat's own title shows.
  for (const Case& c : {
           Case{"/root/code_reviewer", "Code reviewer", "code reviewer"},
           Case{"root/team_a/root/worker_b", "Worker b", "team a › root › worker b"},
           Case{"root", "Root", std::nullopt},
           Case{"///", "Parent title", std::nullopt},
           Case{"straße", "Straße", "straße"},
           Case{"ßig", "SSig", "ßig"},
       }) {
    Chat chat = subagent_chat(c.agent_path);
    EXPECT_EQ(chat.visible_title(), c.title) << c.agent_path;
    EXPECT_EQ(chat.relative_agent_path(), c.relative) << c.agent_path;
  }
  Chat plain = subagent_chat(nullptr);
  plain.subagent.reset();
  EXPECT_EQ(plain.visible_title(), "Parent title");
  EXPECT_FALSE(plain.relative_agent_path());
}

TEST(Chat, AccessibilitySummaryAndStorage) {
  Chat chat = subagent_chat("/root/code_reviewer");
  // true adds the " · Uploaded" storage part, false leaves it out; the other parts keep the same
  // order in both.
  EXPECT_EQ(chat.accessibility_summary(true),
            "Code reviewer, Sub-agent, Ada, Codex, octo/tool, On this computer · Uploaded, Active in Codex");
  EXPECT_EQ(chat.accessibility_summary(false), "Code reviewer, Sub-agent, Ada, Codex, octo/tool, On this computer, Active in Codex");
  chat.local = false;
  chat.uploaded = false;
  EXPECT_EQ(chat.storage_status(), "Not on this computer · Not uploaded");

  Chat claude = chat;
  claude.source = AgentSource::claude_code;
  claude.archive_status = ArchiveStatus::archived;
  // An archived Claude Code chat shows no archive status, while an unsupported one from Codex
  // shows as unknown with its own label.
  EXPECT_FALSE(claude.visible_archive_status());
  EXPECT_FALSE(claude.archive_status_label());
  chat.archive_status = ArchiveStatus::unsupported;
  EXPECT_EQ(chat.visible_archive_status(), ArchiveStatus::unknown);
  EXPECT_EQ(chat.archive_status_label(), "Archive status unknown in Codex");
}

TEST(Chat, SubagentAndWorktreeKeys) {
  // Edits a copy of the fixture chat JSON; on a failed read it records the failure and returns an
  // empty Chat so the later checks still run.
  auto read_chat = [](const std::function<void(bj::object&)>& edit) {
    bj::object o = testing::chat_json().as_object();
    edit(o);
    auto chat = read_record<Chat>(o);
    EXPECT_TRUE(chat.ok());
    return chat.ok() ? *chat : Chat{};
  };
  // An empty subagent object still marks the chat as a sub-agent, just without a parent chat id,
  // whereas a null subagent does not.
  Chat empty_sub = read_chat([](bj::object& o) { o["subagent"] = bj::object{}; });
  EXPECT_TRUE(empty_sub.is_subagent());
  EXPECT_FALSE(empty_sub.parent_chat_id());
  EXPECT_NE(empty_sub.accessibility_summary(true).find("Sub-agent"), std::string::npos);
  EXPECT_FALSE(read_chat([](bj::object& o) { o["subagent"] = nullptr; }).is_subagent());
  // The worktree path is read from the "project_path" key; a "worktree_path" key leaves it unset.
  EXPECT_EQ(read_chat([](bj::object& o) { o["project_path"] = "/w/app"; }).worktree_path, "/w/app");
  EXPECT_FALSE(read_chat([](bj::object& o) { o["worktree_path"] = "/w/app"; }).worktree_path);
}

}  // namespace
}  // namespace norvane::ui
