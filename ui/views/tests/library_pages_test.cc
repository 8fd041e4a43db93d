#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScrollArea>
#include <QScrollBar>

#include "ui/model/tests/model_harness.h"
#include "ui/views/chat_list.h"
#include "ui/views/chats_page.h"
#include "ui/views/copy_value_button.h"
#include "ui/views/detail_page.h"
#include "ui/views/empty_state.h"
#include "ui/views/empty_with_action.h"
#include "ui/views/error_page.h"
#include "ui/views/fitted_copy_button.h"
#include "ui/views/notice_rows.h"
#include "ui/views/page_controls.h"
#include "ui/views/page_failure_view.h"
#include "ui/views/panel_layout.h"
#include "ui/views/project_page.h"
#include "ui/views/search_result_list.h"
#include "ui/views/segmented_picker.h"
#include "ui/views/skeleton_slot.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

namespace bj = boost::json;
using testing::Harness;

bj::value chat(const std::string& id, const std::string& branch = "main", const std::string& path = "",
               const std::string& repo = "tool") {
  bj::object c = testing::chat_json().as_object();
  c["id"] = id;
  c["title"] = "Title " + id;
  c["project"] = bj::object{{"kind", "github"}, {"user", "octo"}, {"repo", repo}};
  if (branch.empty()) c["revision"] = bj::object{{"kind", "unavailable"}};
  else c["revision"] = bj::object{{"kind", "git"}, {"branch", branch}, {"commit", "0123456789abcdef"}};
  if (!path.empty()) c["project_path"] = path;
  return c;
}

bj::value hit(const std::string& id, bj::value chat_value) {
  return bj::object{{"id", id}, {"chat", std::move(chat_value)}, {"role", "user"},
                    {"timestamp", "2024-03-05T12:00:00Z"}, {"text", "please fix the build"}};
}

ChatSearchResult hit_record(const std::string& id, bj::value chat_value) {
  AppSnapshot s = testing::snapshot([&](bj::object& o) { o["search_results"] = bj::array{hit(id, std::move(chat_value))}; });
  return s.search_results->front();
}

// Shows the page in a panel the way the panel would, on the page the model is on.
template <typename PageType>
struct Shown {
  Harness& h;
  Panel panel{h.model, false};
  PageType& page() {
    panel.refresh();
    return *dynamic_cast<PageType*>(panel.current_view());
  }
};

TEST(SearchResultGrouping, ProjectsWorktreesAndChats) {
  const std::vector<ChatSearchResult> results{
      hit_record("h1", chat("a", "main", "/w/one")),  hit_record("h2", chat("b", "feature", "/w/two")),
      hit_record("h3", chat("a", "main", "/w/one")),  hit_record("h4", chat("c", "other", "/w/one")),
      hit_record("h5", chat("d", "", "", "other")),   hit_record("h6", chat("a", "main", "/w/one")),
  };
  const auto projects = group_search_results(results);
  ASSERT_EQ(projects.size(), 2u);
  EXPECT_EQ(projects[0].id, "github:octo/tool");
  EXPECT_EQ(projects[0].match_count(), 5u);
  ASSERT_EQ(projects[0].worktrees.size(), 2u);
  EXPECT_EQ(projects[0].worktrees[0].name, "Project checkout \u00b7 main");  // the first hit names the group
  EXPECT_EQ(projects[0].worktrees[0].chats.size(), 2u);
  EXPECT_EQ(projects[0].worktrees[0].chats[0].matches.size(), 3u);
  EXPECT_EQ(projects[0].worktrees[1].name, "Worktree \u00b7 feature");
  EXPECT_EQ(projects[1].worktrees[0].path, "");
  EXPECT_EQ(projects[1].worktrees[0].name, "Worktree unavailable");
  std::vector<std::string> order;
  for (const auto& h : projects[0].hits()) order.push_back(h.id);
  EXPECT_EQ(order, (std::vector<std::string>{"h1", "h3", "h6", "h4", "h2"}));
  EXPECT_EQ(match_count_text(1), "1 match");
  EXPECT_EQ(match_count_text(2), "2 matches");
  EXPECT_TRUE(group_search_results({}).empty());
}

TEST(SearchResultList, ThreeLevels) {
  Harness h([](bj::object& o) {
    o["search_results"] = bj::array{hit("h1", chat("a", "main", "/w/one")), hit("h2", chat("a", "main", "/w/one")),
                                    hit("h3", chat("a", "main", "/w/one")), hit("h4", chat("b", "dev", "/w/two")),
                                    hit("h5", chat("x", "main", "", "elsewhere"))};
  });
  std::vector<std::string> opened;
  SearchResultList list(h.model, [&](const ChatSearchResult& r) { opened.push_back(r.id); });
  const auto results = *h.model.state().search_results;
  list.set(results, "fix");
  ASSERT_EQ(list.headers().size(), 2u);
  EXPECT_EQ(list.headers()[0]->name(), "octo/tool");
  EXPECT_EQ(list.headers()[0]->count(), "4 matches");
  EXPECT_EQ(list.rows().size(), 3u);  // one row per chat
  EXPECT_EQ(list.rows()[0]->hit().id, "h1");
  EXPECT_EQ(list.rows()[0]->meta(), "Mar 5 \u00b7 You");
  EXPECT_EQ(list.rows()[0]->accessibleName(), "Title a, please fix the build, Mar 5 \u00b7 You");
  EXPECT_EQ(list.rows()[0]->excerpt()->bold(), (std::vector<TextRange>{{7, 3}}));
  list.rows()[0]->click();
  EXPECT_EQ(opened, std::vector<std::string>{"h1"});

  list.headers()[0]->click();  // narrows to the project
  list.set(h.model.displayed_search_results(), "fix");
  ASSERT_EQ(list.headers().size(), 2u);
  EXPECT_EQ(list.headers()[0]->name(), "Project checkout \u00b7 main");
  EXPECT_EQ(list.headers()[0]->count(), "3 matches");
  EXPECT_EQ(list.headers()[1]->count(), "1 match");

  list.headers()[0]->click();  // narrows to the worktree
  list.set(results, "fix");    // hits of several projects: the first group's first worktree shows
  EXPECT_TRUE(list.headers().empty());
  EXPECT_EQ(list.rows().size(), 3u);
}

// The summary counts every hit the search found, says when the list holds fewer, and reads one
// thing in the singular.
TEST(ChatsPage, SummaryCountsEveryHitAndOneInTheSingular) {
  struct Case {
    bool projects;
    std::string query;
    std::int64_t total;
    std::optional<std::int64_t> total_hits;
    int hits;
    QString summary;
  };
  const std::vector<Case> cases = {
      {false, "fix", 20, 143, 20, "143 results, 20 shown"},
      {false, "fix", 1, 1, 1, "1 result"},
      {false, "fix", 2, 2, 2, "2 results"},
      {false, "fix", 2, std::nullopt, 2, "2 results"},  // a service that sends no count of its own
      {false, "", 1, std::nullopt, 0, "1 chat"},
      {false, "", 1234, std::nullopt, 0, "1,234 chats"},
      {true, "", 1, std::nullopt, 0, "1 project"},
  };
  for (const Case& c : cases) {
    Harness h;
    h.model.set_page(Page::chats);
    Shown<ChatsPage> shown{h};
    if (c.projects) shown.page().scope_picker()->segment(1)->click();
    if (!c.query.empty()) h.model.update_chat_search(c.query);
    h.publish([&](bj::object& o) {
      auto& p = o[c.projects ? "project_page" : "chat_page"].as_object();
      p["query"] = c.query;
      p["total"] = c.total;
      if (c.total_hits) p["total_hits"] = *c.total_hits;
      bj::array hits;
      for (int i = 0; i < c.hits; ++i) hits.push_back(hit("h" + std::to_string(i), chat("c" + std::to_string(i))));
      o["search_results"] = hits;
      if (!c.query.empty()) o["chats"] = bj::array{};
    });
    shown.panel.refresh();
    EXPECT_EQ(shown.page().summary(), c.summary) << c.summary.toStdString();
  }
}

TEST(ChatsPage, BlankQueryIsNoSearch) {
  Harness h([](bj::object& o) {
    o["chat_page"].as_object()["query"] = "   ";
    o["chats"] = bj::array{};
  });
  h.model.set_page(Page::chats);
  h.model.update_chat_search("   ");
  Shown<ChatsPage> shown{h};
  ChatsPage& page = shown.page();
  EXPECT_EQ(page.summary(), "0 chats");
  ASSERT_TRUE(page.empty()->isVisibleTo(&page));
  EXPECT_EQ(page.empty()->empty()->title(), "No matching chats");
  EXPECT_EQ(page.empty()->button()->text(), "Clear search and filters");
  page.empty()->button()->click();
  EXPECT_EQ(h.take().back(), R"({"number":0,"query":"","filter":"all","command":"chat_page"})");
}

TEST(ChatsPage, EmptyCatalogHasNoButton) {
  Harness h([](bj::object& o) {
    o["chats"] = bj::array{};
    o["catalog_total"] = 0;
  });
  h.model.set_page(Page::chats);
  Shown<ChatsPage> shown{h};
  ChatsPage& page = shown.page();
  EXPECT_EQ(page.empty()->empty()->title(), "No chats yet");
  EXPECT_FALSE(page.empty()->button()->isVisibleTo(page.empty()));
  EXPECT_FALSE(page.page_controls()->isVisibleTo(&page));
}

TEST(ChatsPage, SearchingThenRefreshing) {
  Harness h([](bj::object& o) {
    auto& p = o["chat_page"].as_object();
    p["query"] = "fix";
    p["loading"] = true;
    p["total"] = 5;
    o["search_notices"] = bj::parse(R"([{"kind":"local_index","notice":{"kind":"errors","count":1}}])");
  });
  h.model.set_page(Page::chats);
  h.model.update_chat_search("fix");
  Shown<ChatsPage> shown{h};
  ChatsPage& page = shown.page();
  EXPECT_EQ(page.summary(), "Searching\u2026");
  ASSERT_TRUE(page.skeleton()->isVisibleTo(&page));
  EXPECT_EQ(page.skeleton()->state()->accessibleName(), "Searching messages\u2026");
  EXPECT_FALSE(page.notices()->isVisibleTo(&page));
  EXPECT_FALSE(page.refresh_note()->isVisibleTo(&page));
  EXPECT_TRUE(page.page_controls()->isVisibleTo(&page));

  h.publish([](bj::object& o) {
    auto& p = o["chat_page"].as_object();
    p["query"] = "fix";
    p["total"] = 2;
    p["total_hits"] = 143;
    o["search_results"] = bj::array{hit("h1", chat("a")), hit("h2", chat("b"))};
    o["search_notices"] = bj::parse(R"([{"kind":"local_index","notice":{"kind":"errors","count":1}}])");
  });
  shown.panel.refresh();
  // The search's own count of every hit, and that the list holds fewer.
  EXPECT_EQ(page.summary(), "143 results, 2 shown");
  EXPECT_TRUE(page.results()->isVisibleTo(&page));
  EXPECT_TRUE(page.notices()->isVisibleTo(&page));
  EXPECT_EQ(page.notices()->texts().size(), 1);

  h.model.update_chat_search("fixe");
  h.publish([](bj::object& o) {
    auto& p = o["chat_page"].as_object();
    p["query"] = "fixe";
    p["loading"] = true;
    p["total"] = 0;
    // The service keeps the earlier hits while the new search runs.
    o["search_results"] = bj::array{hit("h1", chat("a")), hit("h2", chat("b"))};
  });
  shown.panel.refresh();
  EXPECT_EQ(page.summary(), "2 results");
  EXPECT_TRUE(page.results()->isVisibleTo(&page));
  EXPECT_EQ(page.results()->rows().size(), 2u);
  EXPECT_TRUE(page.refresh_note()->isVisibleTo(&page));
  EXPECT_FALSE(page.notices()->isVisibleTo(&page));
  EXPECT_TRUE(page.page_controls()->isVisibleTo(&page));
}

TEST(ChatsPage, FailureAndProjectsScope) {
  Harness h([](bj::object& o) {
    auto& p = o["chat_page"].as_object();
    p["total"] = 7;
    p["error"] = bj::parse(R"({"kind":"query_failed","diagnostic":"index <b>gone</b>"})");
    auto& q = o["project_page"].as_object();
    q["loading"] = true;
    q["size"] = 0;
  });
  h.model.set_page(Page::chats);
  Shown<ChatsPage> shown{h};
  ChatsPage& page = shown.page();
  EXPECT_EQ(page.summary(), "7 chats");
  ASSERT_TRUE(page.failure()->isVisibleTo(&page));
  EXPECT_EQ(page.failure()->heading(), "Couldn\u2019t load chats");
  EXPECT_EQ(page.failure()->diagnostic(), "index <b>gone</b>");

  page.scope_picker()->segment(1)->click();
  shown.panel.refresh();
  EXPECT_EQ(page.search_field()->placeholderText(), "Search projects");
  EXPECT_FALSE(page.filter_picker()->isVisibleTo(&page));
  EXPECT_EQ(page.summary(), "Loading\u2026");
  EXPECT_EQ(page.skeleton()->state()->accessibleName(), "Loading projects\u2026");
  EXPECT_EQ(page.skeleton()->state()->row_count(), 1);
  EXPECT_TRUE(h.take().empty());  // the scope is view state only
}

TEST(ProjectPage, StandardVariant) {
  Harness h([](bj::object& o) {
    o["projects"] = bj::parse(R"([{"id":"github:octo/tool","name":{"kind":"known","value":"octo/tool"},"chats":1,"worktrees":[]}])");
  });
  h.model.show_project("github:octo/tool");
  h.model.update_project_search(" ");
  h.publish([](bj::object& o) {
    auto& p = o["chat_page"].as_object();
    p["size"] = 0;
    p["total"] = 3;
    p["query"] = " ";
    o["chats"] = bj::array{};
  });
  Shown<ProjectPage> shown{h};
  ProjectPage& page = shown.page();
  EXPECT_EQ(page.summary(), "0 of 3 chats");
  EXPECT_EQ(page.empty()->empty()->title(), "No matching chats");
  EXPECT_EQ(page.empty()->button()->text(), "Clear search");
  EXPECT_TRUE(page.page_controls()->isVisibleTo(&page));  // size 0 counts as 1
  EXPECT_EQ(page.page_controls()->label(), "Page 1 of 3");
}

TEST(ProjectPage, NarrowedVariantKeepsCachedResultsWhileLoading) {
  Harness h([](bj::object& o) {
    o["search_results"] = bj::array{hit("h1", chat("a")), hit("h2", chat("b"))};
    o["chat_page"].as_object()["query"] = "fix";
  });
  h.model.show_search_project("github:octo/tool", "octo/tool", *h.model.state().search_results);
  h.publish([](bj::object& o) {
    auto& p = o["chat_page"].as_object();
    p["loading"] = true;
    p["total"] = 1;
  });
  Shown<ProjectPage> shown{h};
  ProjectPage& page = shown.page();
  EXPECT_FALSE(page.search_field()->isVisibleTo(&page));
  EXPECT_EQ(page.summary(), "2 results");
  EXPECT_TRUE(page.results()->isVisibleTo(&page));
  EXPECT_TRUE(page.refresh_note()->isVisibleTo(&page));
  EXPECT_TRUE(page.page_controls()->isVisibleTo(&page));
}

TEST(DetailPage, NothingSelectedShowsNothing) {
  Harness h;
  h.model.set_page(Page::detail);
  Shown<DetailPage> shown{h};
  EXPECT_EQ(shown.page().title(), "");
}

TEST(DetailPage, HeaderStorageAndMenu) {
  Harness h([](bj::object& o) {
    bj::object c = chat("codex/c1").as_object();
    c["revision"] = bj::parse(R"({"kind":"git","commit":"89abcdef01234567"})");
    c["local"] = false;
    c["uploaded"] = true;
    c["archive_status"] = "unsupported";
    o["chats"] = bj::array{c};
    o["related"] = bj::parse(R"({"chats":[],"page":{"number":0,"size":0,"total":1}})");
  });
  const Chat selected = h.model.state().chats.front();
  h.model.show(selected);
  h.take();
  Shown<DetailPage> shown{h};
  DetailPage& page = shown.page();
  EXPECT_EQ(page.title(), "Title codex/c1");
  EXPECT_EQ(page.badge()->toolTip(), "Created in Codex");
  EXPECT_TRUE(page.project_button()->isVisibleTo(&page));
  EXPECT_EQ(page.project_button()->toolTip(), "Copy project");
  EXPECT_EQ(page.branch_button()->text(), "Detached \u00b7 89abcdef");
  EXPECT_EQ(page.storage(), "Not on this computer");
  EXPECT_EQ(page.archive(), "Open Codex to check whether this chat is archived.");
  EXPECT_EQ(page.restore_note(), "To restore this chat, ask your agent to restore it from Norvane.");
  EXPECT_FALSE(page.subagents()->isVisibleTo(&page));
  ASSERT_EQ(page.menu()->actions().size(), 2);
  EXPECT_EQ(page.menu()->actions()[0]->text(), "Copy commit \u00b7 89abcdef");
  page.menu()->actions()[0]->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "89abcdef01234567");
  page.branch_button()->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Detached \u00b7 89abcdef");
  EXPECT_EQ(h.take().size(), 2u);
}

TEST(DetailPage, RelatedSectionsAndStandaloneProject) {
  Harness h([](bj::object& o) {
    bj::object c = chat("claude/c2").as_object();
    c["source"] = "claude-code";
    c["project"] = bj::parse(R"({"kind":"standalone"})");
    c["revision"] = bj::parse(R"({"kind":"unavailable"})");
    o["chats"] = bj::array{c};
    o["related"] = bj::object{{"parent", chat("p")}, {"chats", bj::array{chat("s1")}},
                              {"page", bj::parse(R"({"number":0,"size":0,"total":1})")}};
  });
  h.model.show(h.model.state().chats.front());
  Shown<DetailPage> shown{h};
  DetailPage& page = shown.page();
  EXPECT_TRUE(page.standalone_project()->isVisibleTo(&page));
  EXPECT_FALSE(page.project_button()->isVisibleTo(&page));
  EXPECT_FALSE(page.branch_button()->isVisibleTo(&page));
  EXPECT_EQ(page.menu()->actions().size(), 1);
  EXPECT_EQ(page.archive(), "");
  EXPECT_EQ(page.restore_note(), "");
  EXPECT_EQ(page.parent_section()->count(), "");
  EXPECT_EQ(page.subagents()->count(), "1");
  // A page size of 0 under a total of 1: the controls show and do not divide by zero.
  EXPECT_TRUE(page.subagent_pages()->isVisibleTo(&page));
  EXPECT_EQ(page.subagent_pages()->label(), "Page 1 of 1");
  h.take();
  page.subagents()->list()->rows().front()->click();
  EXPECT_EQ(h.take(), (testing::Lines{R"({"id":"s1","command":"open_chat"})"}));
}

// Long project and branch names, with a title short or long enough to make the page scroll: the
// page stays as wide as the viewport, so the storage box keeps the page's margin on both sides
// instead of running to the panel's edge or under the scroll bar.
TEST(DetailPage, LongNamesKeepThePageMargin) {
  QString long_title;
  for (int i = 0; i < 40; ++i) long_title += QStringLiteral("Refactor the changelog writer so every package reports its cadence ");
  for (const QString& title : {QStringLiteral("Short"), long_title}) {
    SCOPED_TRACE(title.size());
    Harness h([&](bj::object& o) {
      bj::object c = chat("codex/long", "feature/refactor-the-changelog-cadence", "", "changelog-cadence-reporter").as_object();
      c["title"] = title.toStdString();
      o["chats"] = bj::array{c};
    });
    h.model.show(h.model.state().chats.front());
    Shown<DetailPage> shown{h};
    DetailPage& page = shown.page();
    shown.panel.show();
    QCoreApplication::processEvents();
    QScrollArea* scroll = shown.panel.frame()->scroll_area();
    EXPECT_EQ(scroll->verticalScrollBar()->isVisible(), title == long_title);
    const QWidget* viewport = scroll->viewport();
    const QRect box(page.storage_box()->mapTo(viewport, QPoint(0, 0)), page.storage_box()->size());
    EXPECT_EQ(box.left(), panel_metrics::content_padding);
    EXPECT_EQ(viewport->width() - 1 - box.right(), panel_metrics::content_padding);
    // The names are squeezed into the row; the button keeps the whole name.
    EXPECT_LT(page.project_button()->width(), page.project_button()->sizeHint().width());
    EXPECT_EQ(page.project_button()->text(), "octo/changelog-cadence-reporter");
    EXPECT_LE(page.branch_button()->geometry().right(), page.body()->width());
    // The title gets every line it needs at the width it is given: none is cut at the bottom.
    EXPECT_GE(page.title_label()->height(), page.title_label()->heightForWidth(page.title_label()->width()));
  }
}

// The project and the branch share one line. A name that fits its share shows whole; a longer one
// shows its start ended with "…", at a width that still shows some of it, whichever of the two is
// shorter. What is copied, the button's own text and what a reader hears stay whole.
TEST(DetailPage, LongProjectAndBranchBothShowTheirStart) {
  const std::string long_repo = std::string(215, 'r');  // "octo/" makes it 220 characters
  const std::string long_branch = "feature/" + std::string(172, 'b');
  const std::pair<std::string, std::string> cases[] = {{long_repo, long_branch}, {long_repo, "main"}, {"tool", long_branch}};
  for (const auto& [repo, branch] : cases) {
    SCOPED_TRACE(repo.size() + branch.size());
    Harness h([&](bj::object& o) { o["chats"] = bj::array{chat("codex/long", branch, "", repo)}; });
    h.model.show(h.model.state().chats.front());
    Shown<DetailPage> shown{h};
    DetailPage& page = shown.page();
    shown.panel.show();
    QCoreApplication::processEvents();
    const std::tuple<FittedCopyButton*, QString, QString> buttons[] = {
        {page.project_button(), QString::fromStdString("octo/" + repo), "Copy project"},
        {page.branch_button(), QString::fromStdString(branch), "Copy branch"}};
    for (const auto& [button, name, reader_name] : buttons) {
      SCOPED_TRACE(reader_name.toStdString());
      EXPECT_EQ(button->value(), name);
      EXPECT_EQ(button->text(), name);
      EXPECT_EQ(button->accessibleName(), reader_name);
      const QString face = button->face();
      if (name.size() < 10) {
        EXPECT_EQ(face, name);
      } else {
        EXPECT_GE(button->width(), 80);
        ASSERT_TRUE(face.endsWith(QChar(0x2026))) << face.toStdString();
        EXPECT_GT(face.size(), 1) << face.toStdString();
        EXPECT_TRUE(name.startsWith(face.chopped(1))) << face.toStdString();
      }
      EXPECT_LE(button->geometry().right(), page.body()->width());
    }
  }
}

// Names that fit the line are drawn whole: both when both fit, and the one that fits in less than
// its share when only one does, the other then taking the rest of the line.
TEST(DetailPage, NamesThatFitAreDrawnWhole) {
  struct Case {
    std::string host_path;  // the project, as "host/path" of a remote
    std::string branch;
    bool project_whole;
    bool branch_whole;
  };
  const std::string long_path = "dev/" + std::string(120, 'p');
  const Case cases[] = {
      {"example.com/dev/alpha-service", "master", true, true},
      {"example.com/" + long_path, "master", false, true},
      {"example.com/api", "feature/" + std::string(120, 'b'), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host_path + " " + c.branch);
    Harness h([&](bj::object& o) {
      bj::object value = chat("codex/fits", c.branch).as_object();
      const auto slash = c.host_path.find('/');
      value["project"] = bj::object{{"kind", "remote"}, {"host", c.host_path.substr(0, slash)},
                                    {"path", c.host_path.substr(slash + 1)}};
      o["chats"] = bj::array{value};
    });
    h.model.show(h.model.state().chats.front());
    Shown<DetailPage> shown{h};
    DetailPage& page = shown.page();
    shown.panel.show();
    QCoreApplication::processEvents();
    const QString project = QString::fromStdString(c.host_path);
    const QString branch = QString::fromStdString(c.branch);
    EXPECT_EQ(page.project_button()->face() == project, c.project_whole) << page.project_button()->face().toStdString();
    EXPECT_EQ(page.branch_button()->face() == branch, c.branch_whole) << page.branch_button()->face().toStdString();
    // A name is cut only for want of room: the line is used up to the menu button, and the cut
    // name still shows its start.
    if (!c.project_whole || !c.branch_whole) {
      EXPECT_LE(page.menu_button()->geometry().left() - page.branch_button()->geometry().right(), 13);
    }
    for (const FittedCopyButton* button : {page.project_button(), page.branch_button()}) {
      if (button->face() != button->text()) EXPECT_GE(button->width(), 80);
    }
  }
}

TEST(ErrorPage, ShowsTheFirstErrorAndCopiesIt) {
  Harness h;
  h.model.set_page(Page::error);
  Shown<ErrorPage> shown{h};
  ErrorPage& page = shown.page();
  EXPECT_EQ(page.error_text(), "No error details.");
  EXPECT_FALSE(page.copy_button()->isVisibleTo(&page));
  h.publish([](bj::object& o) {
    o["account_status"] = bj::parse(R"({"kind":"sign_out_failed","error":"line one\nline two"})");
    o["local"] = bj::parse(R"({"kind":"local_unavailable","error":"local broke"})");
  });
  shown.panel.refresh();
  EXPECT_EQ(page.error_text(), "line one\nline two");
  ASSERT_TRUE(page.copy_button()->isVisibleTo(&page));
  EXPECT_EQ(page.copy_button()->toolTip(), "Copy error");
  page.copy_button()->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "line one\nline two");
}

}  // namespace
}  // namespace norvane::ui
