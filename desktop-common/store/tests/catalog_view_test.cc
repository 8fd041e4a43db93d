/*
 * Tests QueryInput::resolve over a CatalogView, which turns the store's chat entries and backup
 * facts into ordered, filtered, paged chat keys and project rows. It also tests search_scope and
 * is_codex_worktree. The fixture builds ChatEntry rows from short Chat descriptions into
 * data_.entries. input() wraps a new CatalogView of data_ each time, so every resolve sees the
 * rows and facts as they stand at that moment.
 */
#include "desktop-common/store/catalog_view.h"

#include <gtest/gtest.h>

#include "desktop-common/model/project_info.h"
#include "desktop-common/tests/record_test_util.h"

namespace norvane::desktop {
namespace {

using common_api::SourceKind;
using testing::chat_ref;

// Only the fields a test sets differ from these defaults. A missing time leaves modified_at unset,
// and source defaults to codex.
struct Chat {
  std::string id{};
  std::string title{};
  std::optional<std::int64_t> time;  // modified_at seconds
  ProjectInfo project = UnavailableProject{};
  std::optional<std::string> project_path{};
  std::optional<std::string> project_id{};
  SourceKind source = SourceKind::codex;
};

class CatalogViewTest : public ::testing::Test {
 protected:
  void add(const Chat& chat) {
    ChatEntry e;
    // Rows are keyed by catalog_key, which the tests show as "codex/<id>" or "claude-code/<id>";
    // adding the same key again replaces the row.
    e.id = catalog_key(chat.source, chat.id);
    e.source = agent_source(chat.source);
    e.chat_ref = chat_ref(chat.source, chat.id);
    e.title = chat.title;
    e.project = chat.project;
    e.project_path = chat.project_path;
    e.project_id = chat.project_id;
    e.local = true;
    if (chat.time) e.modified_at = ModifiedAt{*chat.time, 0};
    // The key is copied before e is moved into the map, so it does not depend on the order in
    // which the call's arguments are evaluated.
    std::string key = e.id;
    data_.entries.insert_or_assign(key, std::move(e));
  }

  QueryInput input(PageRequest chat = {}, PageRequest project = {}) const {
    return QueryInput{std::move(chat), std::move(project), CatalogView(data_), 0, 0};
  }

  static PageRequest query(std::string text) {
    PageRequest request;
    request.query = std::move(text);
    return request;
  }

  StoreData data_ = StoreData::starting();
};

// Rows are ordered by modified_at, newest first. Ties are broken by key ascending (b before e,
// both at 12), and the row with no time comes last.
TEST_F(CatalogViewTest, ChatsAreListedNewestFirstThenById) {
  add({"d", "ten", 10});
  add({"b", "twelve", 12});
  add({"a", "none", std::nullopt});
  add({"c", "eleven", 11});
  add({"e", "also twelve", 12});
  QueryResult result = input().resolve();
  EXPECT_EQ(result.chat_keys, (std::vector<std::string>{"codex/b", "codex/e", "codex/c", "codex/d", "codex/a"}));
  EXPECT_EQ(result.chat_total, 5u);
}

// Matching ignores case: "Auth" finds "OAuth refresh". Underscores in titles read as spaces, so
// "fix login" finds fix_login_bug, while "fix_login" finds nothing. A single space returns all
// four rows, and "codex" selects exactly the three codex rows.
TEST_F(CatalogViewTest, TextMatchIgnoresCaseAndReadsUnderscoresAsSpaces) {
  add({"1", "OAuth refresh", 1});
  add({"2", "fix_login_bug", 2});
  add({"3", "other", 3, GithubProject{"acme", "web"}});
  add({"4", "claude chat", 4, UnavailableProject{}, std::nullopt, std::nullopt, SourceKind::claude_code});
  struct Case {
    const char* text;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"Auth", {"codex/1"}},
      {"fix login", {"codex/2"}},
      {"fix_login", {}},
      {"acme/web", {"codex/3"}},
      {" ", {"claude-code/4", "codex/3", "codex/2", "codex/1"}},
      {"codex", {"codex/3", "codex/2", "codex/1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(input(query(c.text)).resolve().chat_keys, c.keys) << c.text;
}

// 57 rows with the default page size: page 2 (numbered from 0) holds rows 40 to 56, which is 17
// rows, and page 3 is empty but still reports a total of 57.
TEST_F(CatalogViewTest, PagesBeyondTheEndAreEmptyWithTheTotal) {
  for (int i = 0; i < 57; ++i) add({"c" + std::to_string(100 + i), "t", i});
  PageRequest request;
  request.number = 3;
  QueryResult result = input(request).resolve();
  EXPECT_TRUE(result.chat_keys.empty());
  EXPECT_EQ(result.chat_total, 57u);
  request.number = 2;
  EXPECT_EQ(input(request).resolve().chat_keys.size(), 17u);
}

// What page queries keep between passes follows every change of the rows and backup facts.
TEST_F(CatalogViewTest, ListingsFollowCatalogChanges) {
  add({"1", "a", 1, GithubProject{"acme", "web"}});
  PageRequest uploaded;
  uploaded.filter = ChatFilter::uploaded;
  EXPECT_EQ(input().resolve().chat_keys, (std::vector<std::string>{"codex/1"}));
  EXPECT_TRUE(input(uploaded).resolve().chat_keys.empty());

  add({"2", "b", 2, GithubProject{"acme", "web"}});
  // The true in the BackupFact makes codex/1 count as uploaded, so the uploaded filter now lists
  // it.
  data_.backup_facts.insert_or_assign("codex/1", BackupFact{std::nullopt, true});
  QueryResult result = input().resolve();
  EXPECT_EQ(result.chat_keys, (std::vector<std::string>{"codex/2", "codex/1"}));
  ASSERT_EQ(result.projects.size(), 1u);
  // Both chats share the GitHub project, so its single row counts 2 chats.
  EXPECT_EQ(result.projects[0].chats, 2u);
  EXPECT_EQ(input(uploaded).resolve().chat_keys, (std::vector<std::string>{"codex/1"}));

  data_.entries.erase("codex/2");
  EXPECT_EQ(input().resolve().chat_keys, (std::vector<std::string>{"codex/1"}));
}

// project_id selects the chats of that project. worktree_path matches the path exactly, so
// "/w/web-2" does not take in "/w/web". An empty worktree_path selects only the chat with no
// project path.
TEST_F(CatalogViewTest, ScopedPagesKeepTheirProjectOrWorktree) {
  add({"1", "a", 1, GithubProject{"acme", "web"}, "/w/web"});
  add({"2", "b", 2, GithubProject{"acme", "web"}, "/w/web-2"});
  add({"3", "c", 3});
  PageRequest by_project;
  by_project.project_id = "github:acme/web";
  EXPECT_EQ(input(by_project).resolve().chat_keys, (std::vector<std::string>{"codex/2", "codex/1"}));
  PageRequest by_worktree;
  by_worktree.worktree_path = "/w/web-2";
  EXPECT_EQ(input(by_worktree).resolve().chat_keys, (std::vector<std::string>{"codex/2"}));
  PageRequest no_worktree;
  no_worktree.worktree_path = "";
  EXPECT_EQ(input(no_worktree).resolve().chat_keys, (std::vector<std::string>{"codex/3"}));
}

// The two Codex worktree directories both named app merge into one row, "worktrees:app", with 2
// chats and one worktree per directory, newest (2b, time 9) first. The standalone chat adds no
// row, and the chat with the default UnavailableProject forms the unavailable row with one chat,
// listed last.
TEST_F(CatalogViewTest, CodexWorktreesShareOneRowPerName) {
  add({"1", "a", 5, LocalDirectoryProject{"/nonexistent/.codex/worktrees/1a/app"}});
  add({"2", "b", 9, LocalDirectoryProject{"/nonexistent/.codex/worktrees/2b/app"}});
  add({"3", "c", 7, GithubProject{"acme", "web"}});
  add({"4", "d", 1, StandaloneProject{}});
  add({"5", "e", std::nullopt});
  QueryResult result = input().resolve();
  ASSERT_EQ(result.projects.size(), 3u);
  EXPECT_EQ(result.project_total, 3u);
  const ProjectEntry& worktrees = result.projects[0];
  EXPECT_EQ(worktrees.id, "worktrees:app");
  EXPECT_EQ(worktrees.name, "app");
  EXPECT_EQ(worktrees.chats, 2u);
  ASSERT_EQ(worktrees.worktrees.size(), 2u);
  EXPECT_EQ(worktrees.worktrees[0].id, "directory:/nonexistent/.codex/worktrees/2b/app");
  EXPECT_EQ(worktrees.worktrees[0].location, "/nonexistent/.codex/worktrees/2b/app");
  EXPECT_EQ(worktrees.worktrees[0].branch, std::nullopt);
  EXPECT_EQ(result.projects[1].id, "github:acme/web");
  EXPECT_EQ(result.projects[2], (ProjectEntry{"unavailable", std::nullopt, 1, {}}));

  // The unnamed row shows only while the project query is empty.
  QueryResult searched = input({}, query("a")).resolve();
  // The two named rows both contain "a", so only the unnamed row drops out.
  ASSERT_EQ(searched.projects.size(), 2u);
}

// ".codex" must be directly followed by "worktrees" as whole path components, and the match is
// case-sensitive; a bare "worktrees" does not qualify.
TEST_F(CatalogViewTest, CodexWorktreeNeedsAdjacentComponents) {
  EXPECT_TRUE(is_codex_worktree("/u/.codex/worktrees/x"));
  EXPECT_FALSE(is_codex_worktree("/u/.codex/other/worktrees"));
  EXPECT_FALSE(is_codex_worktree("/u/.Codex/worktrees/x"));
  EXPECT_FALSE(is_codex_worktree("worktrees"));
}

// A project-scoped request yields a ListedChatsScope with the refs of the matching chats only (1
// and 2, not 3). Its identity is the repository-v2 form rather than the older repository form.
// Without a project, the scope is AllChatsScope carrying only the filter.
TEST_F(CatalogViewTest, SearchScopePrefersTheCurrentIdentityForm) {
  add({"1", "a", 1, GithubProject{"acme", "web"}, "/w", "repository:github.com/acme/web"});
  add({"2", "b", 2, GithubProject{"acme", "web"}, "/w", "repository-v2:github.com/acme/web"});
  add({"3", "c", 3});
  PageRequest request;
  request.project_id = "github:acme/web";
  request.filter = ChatFilter::local;
  HistorySearchScope scope = input(request).search_scope();
  ListedChatsScope expected{{chat_ref(SourceKind::codex, "1"), chat_ref(SourceKind::codex, "2")},
                            "repository-v2:github.com/acme/web", ChatFilter::local};
  EXPECT_EQ(scope, HistorySearchScope(expected));
  PageRequest everything;
  everything.filter = ChatFilter::uploaded;
  EXPECT_EQ(input(everything).search_scope(), HistorySearchScope(AllChatsScope{ChatFilter::uploaded}));
}

}  // namespace
}  // namespace norvane::desktop
