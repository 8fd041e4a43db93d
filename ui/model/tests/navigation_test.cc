/*
 * Tests how AppModel moves between pages and what it asks the service for on the way: the detail
 * history, paging and filtering of chats, projects and related lists, the back path out of project
 * and worktree searches, the search caches kept while a page loads, and lookups of the selected
 * chat and project. Each test drives a Harness and checks the lines it took and the model's
 * fields.
 */
#include <gtest/gtest.h>

#include "ui/model/tests/model_harness.h"

namespace norvane::ui {
namespace {

namespace bj = boost::json;
using testing::Edit;
using testing::Lines;

using testing::Harness;

// chat and hit build records with only the id set; these tests tell records apart by id alone.
Chat chat(const char* id) {
  Chat c;
  c.id = id;
  return c;
}

ChatSearchResult hit(const char* id) {
  ChatSearchResult r;
  r.id = id;
  return r;
}

// JSON for one search hit whose chat is the fixture chat, used to fill search_results in a
// snapshot.
bj::value hit_json(const char* id) {
  return bj::object{{"id", id}, {"chat", testing::chat_json()}, {"role", "user"}, {"timestamp", "t"}, {"text", "x"}};
}

// After showing c and then related a and b, the history holds c and a but not the current chat.
// Each back pops one entry and sends open_chat for it, and a back with an empty history leaves
// detail for the page named in the first show, chats here.
TEST(Navigation, DetailHistory) {
  Harness h;
  h.model.show(chat("c"), Page::chats);
  h.model.show_related(chat("a"));
  h.model.show_related(chat("b"));
  EXPECT_EQ(h.model.fields().detail_history, (std::vector<std::string>{"c", "a"}));
  h.take();
  h.model.go_back();
  EXPECT_EQ(h.model.fields().selected_id, "a");
  h.model.go_back();
  EXPECT_EQ(h.model.fields().selected_id, "c");
  EXPECT_EQ(h.model.fields().page, Page::detail);
  h.model.go_back();
  EXPECT_EQ(h.model.fields().page, Page::chats);
  EXPECT_EQ(h.take(), (Lines{R"({"id":"a","command":"open_chat"})", R"({"id":"c","command":"open_chat"})"}));
}

// On a project page, paging carries the project query and project_id; the filter change that
// follows expects page 0 with an empty query and no project_id. In the library, project search
// first sends page 0, each project page repeats the current query, and related pages carry only
// the number.
TEST(Navigation, ChatPageOnProjectAndLibrary) {
  Harness h;
  h.model.show_project("P");
  h.model.update_project_search("x");
  h.take();
  h.model.set_chat_page(2);
  EXPECT_EQ(h.take(), (Lines{R"({"number":2,"query":"x","filter":"all","project_id":"P","command":"chat_page"})"}));
  h.model.update_chat_filter(ChatFilter::local);
  EXPECT_EQ(h.take(), (Lines{R"({"number":0,"query":"","filter":"local","command":"chat_page"})"}));

  Harness library;
  library.model.update_chat_search("q");
  library.take();
  library.model.set_chat_page(1);
  EXPECT_EQ(library.take(), (Lines{R"({"number":1,"query":"q","filter":"all","command":"chat_page"})"}));
  library.model.update_project_search("p");
  library.model.set_project_page(3);
  library.model.set_related_page(1);
  EXPECT_EQ(library.take(), (Lines{R"({"number":0,"query":"p","command":"project_page"})",
                                   R"({"number":3,"query":"p","command":"project_page"})",
                                   R"({"number":1,"command":"related_page"})"}));
  EXPECT_EQ(library.model.fields().project_query, "p");
}

// Back from a worktree returns to the project page, clears the worktree and its cache and resends
// the project's chat page; back again returns to chats, clears the project and its query and sends
// the chats query alone.
TEST(Navigation, BackFromWorktreeThenProject) {
  Harness h;
  h.model.update_chat_search("q");
  h.model.show_search_project("P", "octo/tool", {hit("h1")});
  h.model.show_search_worktree("/w/app", "app", {hit("h2")});
  h.take();
  h.model.go_back();
  EXPECT_EQ(h.model.fields().page, Page::project);
  EXPECT_FALSE(h.model.fields().selected_worktree_path);
  EXPECT_TRUE(h.model.fields().worktree_search_cache.empty());
  h.model.go_back();
  EXPECT_EQ(h.model.fields().page, Page::chats);
  EXPECT_FALSE(h.model.fields().selected_project_id);
  EXPECT_EQ(h.model.fields().project_chat_query, "");
  EXPECT_EQ(h.take(), (Lines{R"({"number":0,"query":"q","filter":"all","project_id":"P","command":"chat_page"})",
                             R"({"number":0,"query":"q","filter":"all","command":"chat_page"})"}));
}

// Back from settings lands on overview and resets query, filter and confirmation, sending a fresh
// unfiltered page 0.
TEST(Navigation, BackFromOtherPagesResetsTheLibrary) {
  Harness h;
  h.model.update_chat_search("q");
  h.model.update_chat_filter(ChatFilter::uploaded);
  h.model.set_confirmation(true);
  h.model.set_page(Page::settings);
  h.take();
  h.model.go_back();
  EXPECT_EQ(h.take(), (Lines{R"({"number":0,"query":"","filter":"all","command":"chat_page"})"}));
  EXPECT_EQ(h.model.fields().page, Page::overview);
  EXPECT_EQ(h.model.fields().query, "");
  EXPECT_EQ(h.model.fields().filter, ChatFilter::all);
  EXPECT_FALSE(h.model.fields().confirmation);
}

// Narrowing grouped results to one project searches the query those results came from: the
// chats page's on the chats page, the project's own on a project's page, whatever the other holds.
TEST(Navigation, NarrowingSearchesTheQueryOfTheNarrowedList) {
  struct Case {
    const char* name;
    bool from_project_page;
    std::string chats_query;
    std::string expected;
  };
  const Case cases[] = {
      {"chats page", false, "alpha", "alpha"},
      {"project page, empty chats query", true, "", "word"},
      {"project page, earlier chats query", true, "alpha", "word"},
  };
  // Each case builds a new harness so no query carries over, and take drops the lines the setup
  // sent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.model.set_page(Page::chats);
    h.model.update_chat_search(c.chats_query);
    if (c.from_project_page) {
      h.model.show_project("P");
      h.model.update_project_search("word");
    }
    h.take();
    h.model.show_search_project("P", "octo/tool", {hit("h1")});
    EXPECT_EQ(h.model.fields().project_chat_query, c.expected);
    EXPECT_EQ(h.take(), (Lines{R"({"number":0,"query":")" + c.expected +
                               R"(","filter":"all","project_id":"P","command":"chat_page"})"}));
    // Paging the narrowed page keeps that query.
    h.model.set_chat_page(1);
    EXPECT_EQ(h.take(), (Lines{R"({"number":1,"query":")" + c.expected +
                               R"(","filter":"all","project_id":"P","command":"chat_page"})"}));
  }
}

// Narrowing copies the snapshot's results into root_search_cache. While the chat page loads, the
// displayed results are the hits passed in; once a snapshot with results arrives, those are shown
// instead.
TEST(Navigation, SearchCachesWhileLoading) {
  Harness h([](bj::object& o) { o["search_results"] = bj::array{hit_json("root")}; });
  h.model.show_search_project("P", "octo/tool", {hit("known")});
  EXPECT_EQ(h.model.fields().root_search_cache.size(), 1u);
  EXPECT_EQ(h.model.fields().root_search_cache[0].id, "root");
  h.publish([](bj::object& o) { o["chat_page"].as_object()["loading"] = true; });
  ASSERT_EQ(h.model.displayed_search_results().size(), 1u);
  EXPECT_EQ(h.model.displayed_search_results()[0].id, "known");
  h.publish([](bj::object& o) { o["search_results"] = bj::array{hit_json("answer")}; });
  EXPECT_EQ(h.model.displayed_search_results()[0].id, "answer");

  // Without results in the snapshot, the known hits become the root cache too.
  Harness none([](bj::object& o) { o["search_results"] = nullptr; });
  none.model.show_search_project("P", "n", {hit("known")});
  EXPECT_EQ(none.model.fields().root_search_cache[0].id, "known");
  // Once a snapshot with no results and no loading arrives, nothing is displayed, not even the
  // known hits.
  none.publish([](bj::object& o) { o["search_results"] = nullptr; });
  EXPECT_TRUE(none.model.displayed_search_results().empty());
}

// Typing inside a narrowed project keeps the root cache; after reset_recent_page, the next search
// clears it.
TEST(Navigation, TypingInsideASearchProjectKeepsTheRootCache) {
  Harness h([](bj::object& o) { o["search_results"] = bj::array{hit_json("root")}; });
  h.model.show_search_project("P", "octo/tool", {});
  h.model.update_chat_search("more");
  EXPECT_EQ(h.model.fields().root_search_cache.size(), 1u);
  h.model.reset_recent_page();
  h.model.update_chat_search("again");
  EXPECT_TRUE(h.model.fields().root_search_cache.empty());
}

// selected looks the id up among the snapshot's chats, so an id missing there gives none.
// selected_project finds a project by its own id or by one of its worktree ids.
TEST(Selection, SelectedChatAndProject) {
  Harness h([](bj::object& o) {
    o["selected_chat"] = testing::chat_json();
    o["selected_chat"].as_object()["id"] = "other";
    o["projects"] = bj::parse(R"([{"id":"github:octo/tool","name":{"kind":"known","value":"octo/tool"},"chats":2,
      "worktrees":[{"id":"wt:1","chats":1,"location":"/w"}]}])");
  });
  h.model.show(chat("codex/c1"));
  ASSERT_TRUE(h.model.selected());
  EXPECT_EQ(h.model.selected()->title, "Fix the build");  // from the page's chats
  h.model.show(chat("missing"));
  EXPECT_FALSE(h.model.selected());
  h.model.show_project("wt:1");
  ASSERT_TRUE(h.model.selected_project());
  EXPECT_EQ(h.model.selected_project()->id, "github:octo/tool");
  h.model.show_project("nowhere");
  EXPECT_FALSE(h.model.selected_project());
  EXPECT_EQ(h.model.projects().size(), 1u);
}

// Every page survives a round trip through its text and an unknown text gives none; panel height
// is 520 on overview and 660 on detail.
TEST(Navigation, PagesHaveTheirTexts) {
  for (Page page : {Page::overview, Page::chats, Page::project, Page::settings, Page::error, Page::cleanup, Page::detail}) {
    EXPECT_EQ(page_from_text(text_of(page)), page);
  }
  EXPECT_FALSE(page_from_text("home"));
  Harness h;
  EXPECT_EQ(h.model.panel_height(), 520);
  h.model.set_page(Page::detail);
  EXPECT_EQ(h.model.panel_height(), 660);
}

}  // namespace
}  // namespace norvane::ui
