#include "ui/views/panel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>

#include "ui/model/tests/model_harness.h"
#include "ui/views/panel_layout.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::Harness;

class TallPage : public PanelPage {
 public:
  TallPage() { setMinimumHeight(3000); }
  void refresh() override { ++refreshes; }
  int refreshes = 0;
};

TEST(Panel, TitlesAndBackOfEachPage) {
  Harness h;
  Panel panel(h.model, false);
  const std::pair<Page, QString> cases[] = {
      {Page::overview, "Norvane"}, {Page::chats, "Chats"},           {Page::project, "Project"},
      {Page::settings, "Settings"}, {Page::error, "Error details"}, {Page::cleanup, "Free space"},
      {Page::detail, "Chat details"},
  };
  for (const auto& [page, title] : cases) {
    h.model.set_page(page);
    panel.refresh();
    EXPECT_EQ(panel.title(), title);
    EXPECT_EQ(static_cast<bool>(panel.back()), page != Page::overview) << title.toStdString();
    EXPECT_EQ(panel.frame()->height(), page == Page::overview ? 520 : 660);
    EXPECT_NE(panel.page_view(page), nullptr);
  }
}

TEST(Panel, ProjectTitlePrefersTheWorktree) {
  Harness h([](boost::json::object& o) {
    o["projects"] = boost::json::parse(R"([{"id":"github:octo/tool","name":{"kind":"known","value":"octo/tool"},"chats":3,"worktrees":[]}])");
  });
  Panel panel(h.model, false);
  h.model.show_project("github:octo/tool");
  panel.refresh();
  EXPECT_EQ(panel.title(), "octo/tool");
  h.model.show_search_worktree("/w/app", "app-worktree", {});
  panel.refresh();
  EXPECT_EQ(panel.title(), "app-worktree");
}

TEST(Panel, ScrollResetIdHasEightParts) {
  Harness h;
  Panel panel(h.model, false);
  EXPECT_EQ(panel.scroll_reset_id(), "overview|0|0|Chats||all||");
  const QString before = panel.scroll_reset_id();
  h.model.set_page(Page::chats);
  h.model.update_chat_search("a");
  panel.set_library_scope(LibraryScope::projects);
  EXPECT_EQ(panel.scroll_reset_id(), "chats|0|0|Projects|a|all||");
  h.publish([](boost::json::object& o) { o["chat_page"].as_object()["request_id"] = 7; });
  EXPECT_EQ(panel.scroll_reset_id(), "chats|7|0|Projects|a|all||");
  EXPECT_NE(before, panel.scroll_reset_id());
}

TEST(Panel, ScrollsToTopOnlyWhenTheResetIdChanges) {
  Harness h;
  h.model.set_page(Page::chats);
  auto* page = new TallPage;
  Panel panel(h.model, "Custom", [] {}, [&](Panel&) { return page; });
  panel.show();
  QScrollBar* bar = panel.frame()->scroll_area()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 100);
  bar->setValue(100);
  h.publish([](boost::json::object& o) { o["catalog_total"] = 6; });  // unrelated change
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), 100);
  EXPECT_GE(page->refreshes, 2);
  h.publish([](boost::json::object& o) { o["chat_page"].as_object()["request_id"] = 1; });
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), 0);
  bar->setValue(100);
  h.model.update_chat_search("x");
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), 0);
}

TEST(Panel, CustomContentTitleAndBackOnEveryPage) {
  Harness h;
  int backs = 0;
  Panel panel(h.model, "Welcome", [&] { ++backs; }, [](Panel&) { return new TallPage; });
  for (Page page : {Page::overview, Page::settings}) {
    h.model.set_page(page);
    panel.refresh();
    EXPECT_EQ(panel.title(), "Welcome");
    EXPECT_EQ(panel.page_view(page), nullptr);
    QTest::keyClick(panel.frame(), Qt::Key_Escape);
  }
  EXPECT_EQ(backs, 2);
}

TEST(Panel, OverviewHeightsKeepTheNewestValue) {
  Harness h;
  Panel panel(h.model, true);
  EXPECT_EQ(panel.status_vertical_padding(), 12);
  // The overview page has already recorded its own sections.
  std::map<QString, double> expected = panel.overview_heights();
  panel.report_overview_heights({{"first", 40}});
  panel.report_overview_heights({{"first", 90}, {"chats", 200}});
  expected.emplace("first", 90);
  expected.emplace("chats", 200);
  EXPECT_EQ(panel.overview_heights(), expected);
  panel.set_show_status_details(false);
  EXPECT_EQ(panel.status_vertical_padding(), 2);
  EXPECT_EQ(panel.status_horizontal_padding(), 12);
}

}  // namespace
}  // namespace norvane::ui
