#include "ui/views/overview_page.h"

#include <gtest/gtest.h>

#include <QAccessible>

#include "ui/model/tests/model_harness.h"
#include "ui/views/chat_list.h"
#include "ui/views/collapsible_section.h"
#include "ui/views/panel.h"
#include "ui/views/status_section.h"
#include "ui/views/turbo.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::Harness;

TEST(OverviewFit, FormulaAndCounts) {
  const std::map<QString, double> heights{{"mode", 40}, {"status", 30}, {"heading", 20}};
  // 400 - 80 - 90 - 4 - 8 = 218 → (218 + 8) / 44 = 5 rows.
  EXPECT_DOUBLE_EQ(overview_fit::available(400, heights, 2), 218);
  EXPECT_EQ(overview_fit::fit(218), 5);
  EXPECT_DOUBLE_EQ(overview_fit::available(400, heights, 12), 198);  // expanded: 20 less
  EXPECT_DOUBLE_EQ(overview_fit::available(100, heights, 2), 0);
  EXPECT_EQ(overview_fit::fit(0), 0);
  EXPECT_EQ(overview_fit::fit(36), 1);
  EXPECT_EQ(overview_fit::fit(35), 0);
  EXPECT_EQ(overview_fit::loading_rows(0, 20), 1);
  EXPECT_EQ(overview_fit::loading_rows(5, 20), 5);
  EXPECT_EQ(overview_fit::loading_rows(5, 0), 1);
  EXPECT_EQ(overview_fit::chat_rows(6, 3), 3);
  EXPECT_EQ(overview_fit::chat_rows(6, 20), 6);
  EXPECT_EQ(overview_fit::chat_rows(0, 20), 0);
}

boost::json::array chats(int n) {
  boost::json::array list;
  for (int i = 0; i < n; ++i) {
    boost::json::value chat = testing::chat_json();
    chat.as_object()["id"] = "codex/c" + std::to_string(i);
    list.push_back(chat);
  }
  return list;
}

struct Overview {
  Harness h;
  Panel panel{h.model, false};
  OverviewPage* page() { return static_cast<OverviewPage*>(panel.page_view(Page::overview)); }
  explicit Overview(const testing::Edit& edit = {}) : h(edit) {
    panel.show();
    panel.refresh();
  }
};

TEST(OverviewPage, BrowseAllCountAndItsAction) {
  Overview o([](boost::json::object& s) { s["catalog_total"] = 1234; });
  EXPECT_EQ(o.page()->browse_all()->text(), "Browse all (1,234)");
  o.page()->browse_all()->click();
  EXPECT_EQ(o.h.model.fields().page, Page::chats);
}

TEST(OverviewPage, ShowsAsManyChatsAsFitInSnapshotOrder) {
  Overview few([](boost::json::object& s) { s["chats"] = chats(3); });
  EXPECT_EQ(few.page()->list_form(), OverviewPage::ListForm::chats);
  EXPECT_EQ(few.page()->shown_rows(), 3);

  Overview many([](boost::json::object& s) { s["chats"] = chats(20); });
  const auto fit = overview_fit::fit(many.page()->list_height());
  ASSERT_GT(fit, 0);
  ASSERT_LT(fit, 20);
  EXPECT_LE(many.page()->shown_rows(), fit);
  EXPECT_GT(many.page()->shown_rows(), 0);
  EXPECT_EQ(many.page()->chat_list()->rows().front()->accessibleName().isEmpty(), false);
}

// Chats that arrive while the list is on show are measured as they will be drawn: rows whose
// titles wrap take more room than the formula's, so fewer are shown, each at its full height.
TEST(OverviewPage, ChatsArrivingOnShowAreMeasuredAtTheirHeight) {
  Overview o([](boost::json::object& s) { s["catalog_loaded"] = false; });
  QApplication::processEvents();
  ASSERT_EQ(o.page()->list_form(), OverviewPage::ListForm::loading);
  o.h.publish([](boost::json::object& s) {
    boost::json::array list = chats(20);
    for (auto& chat : list) {
      chat.as_object()["title"] =
          "Task 0: it cache again deploy retry fails cache the again in webhook header missing index of the build "
          "and run tests again invoice webhook retry cache deploy schema index because of a missing header";
    }
    s["chats"] = list;
  });
  o.panel.refresh();
  QApplication::processEvents();
  const std::vector<ChatRow*> rows = o.page()->chat_list()->rows();
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(static_cast<std::int64_t>(rows.size()), overview_fit::fit(o.page()->list_height()));
  for (const ChatRow* row : rows) EXPECT_GE(row->height(), row->heightForWidth(row->width())) << "a row is squeezed";
}

TEST(OverviewPage, LoadingAndEmptyForms) {
  Overview loading([](boost::json::object& s) { s["catalog_loaded"] = false; });
  EXPECT_EQ(loading.page()->list_form(), OverviewPage::ListForm::loading);
  EXPECT_GE(loading.page()->shown_rows(), 1);
  Overview empty([](boost::json::object& s) { s["chats"] = boost::json::array{}; });
  EXPECT_EQ(empty.page()->list_form(), OverviewPage::ListForm::empty);
}

// The expanded box is measured again, so the list gives up the room it takes and the page does
// not scroll a row in half.
TEST(OverviewPage, ExpandingRaisesThePaddingAndTheStatusHeight) {
  Overview o([](boost::json::object& s) { s["chats"] = chats(20); });
  const double status = o.panel.overview_heights().at("status");
  const double before = o.page()->list_height();
  o.page()->status_box()->toggle()->click();
  o.panel.refresh();
  EXPECT_TRUE(o.panel.show_status_details());
  const double grown = o.panel.overview_heights().at("status") - status;
  EXPECT_GT(grown, 0);
  EXPECT_DOUBLE_EQ(o.page()->list_height(), std::max(before - 20 - grown, 0.0));
}

// The status strip's toggle carries what it shows: "Status", the status title as its
// description, and whether the details are open as its expanded state and value.
TEST(OverviewPage, TheStatusToggleCarriesItsTitleAndWhetherItIsOpen) {
  Overview o;
  ASSERT_FALSE(o.page()->status_title().isEmpty());
  for (bool expanded : {false, true, false}) {
    SCOPED_TRACE(expanded);
    o.panel.set_show_status_details(expanded);
    o.panel.refresh();
    QAccessibleInterface* toggle = QAccessible::queryAccessibleInterface(o.page()->status_box()->toggle());
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(QAccessible::Name), "Status");
    EXPECT_EQ(toggle->text(QAccessible::Description), o.page()->status_title());
    EXPECT_TRUE(toggle->state().expandable);
    EXPECT_EQ(bool(toggle->state().expanded), expanded);
    EXPECT_EQ(toggle->text(QAccessible::Value), expanded ? "Expanded" : "Collapsed");
  }
  const QString before = o.page()->status_title();
  o.h.publish([](boost::json::object& s) { s["local"] = boost::json::parse(R"({"kind":"search_service_stopped","error":"boom"})"); });
  o.panel.refresh();
  const QString title = o.page()->status_title();
  EXPECT_NE(title, before);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(o.page()->status_box()->toggle())->text(QAccessible::Description), title);
}

TEST(OverviewPage, TurboElementsFollowTheLocalLine) {
  constexpr const char* kMetrics = R"(,"metrics":{"checked":1,"changing":0,"new_messages":0,"errors":0}})";
  Overview o([&](boost::json::object& s) {
    s["local"] = boost::json::parse(std::string(R"({"kind":"local_indexing")") + kMetrics);
    s["turbo"] = boost::json::parse(R"({"enabled":true,"cpu_percent":12.5,"memory_bytes":1024})");
  });
  o.panel.set_show_status_details(true);
  o.panel.refresh();
  EXPECT_FALSE(o.page()->bolt()->isHidden());
  EXPECT_TRUE(o.page()->shine()->isVisibleTo(o.page()));
  ASSERT_NE(o.page()->local_details()->turbo_switch(), nullptr);
  EXPECT_TRUE(o.page()->local_details()->turbo_switch()->isEnabled());
  ASSERT_NE(o.page()->local_details()->turbo_load(), nullptr);
  EXPECT_TRUE(o.page()->local_details()->turbo_load()->findChild<PlainLabel*>()->text() == "13% CPU");
  o.page()->local_details()->turbo_switch()->click();
  EXPECT_EQ(o.h.take(), testing::Lines{R"({"enabled":false,"command":"set_turbo_indexing"})"});

  o.h.publish([](boost::json::object& s) {
    s["local"] = boost::json::parse(R"({"kind":"search_service_starting"})");
    s["turbo"] = boost::json::parse(R"({"enabled":true,"cpu_percent":1,"memory_bytes":1})");
  });
  o.panel.refresh();
  EXPECT_TRUE(o.page()->turbo_available());

  o.h.publish([&](boost::json::object& s) {
    s["local"] = boost::json::parse(std::string(R"({"kind":"local_index_complete")") + kMetrics);
    s["turbo"] = boost::json::parse(R"({"enabled":true,"cpu_percent":1,"memory_bytes":1})");
  });
  o.panel.refresh();
  EXPECT_TRUE(o.page()->bolt()->isHidden());
  EXPECT_FALSE(o.page()->shine()->isVisibleTo(o.page()));
  EXPECT_EQ(o.page()->local_details()->turbo_switch(), nullptr);
}

TEST(OverviewPage, CleanupRowOnlyWithTheBackupOn) {
  Overview o;
  o.panel.set_show_status_details(true);
  o.panel.refresh();
  EXPECT_FALSE(o.page()->cleanup_row()->isVisibleTo(o.page()));
  EXPECT_FALSE(o.page()->service_details()->isVisibleTo(o.page()));
  o.h.publish([](boost::json::object& s) {
    s["session"] = boost::json::parse(R"({"status":"signed_in","account":"ada","backup":"cloud"})");
    s["cleanup"] = boost::json::parse(R"({"kind":"removing","files":2,"bytes":1500000})");
  });
  o.panel.refresh();
  EXPECT_TRUE(o.page()->cleanup_row()->isVisibleTo(o.page()));
  EXPECT_EQ(o.page()->cleanup_row()->title(), "Freeing 1.5 MB");
  EXPECT_EQ(o.page()->cleanup_row()->detail(), "Removing 2 local chat files.");
  EXPECT_EQ(o.page()->cleanup_button()->text(), "View");
}

TEST(OverviewPage, AgentConnectionsOnlyWhileAnAgentNeedsAttention) {
  Overview o;
  o.panel.set_show_status_details(true);
  o.panel.refresh();
  EXPECT_FALSE(o.page()->agent_block()->isVisibleTo(o.page()));
  o.h.publish([](boost::json::object& s) {
    s["mcp"] = boost::json::parse(R"({"codex":"missing","claude_code":"installed"})");
  });
  o.panel.refresh();
  EXPECT_TRUE(o.page()->agent_block()->isVisibleTo(o.page()));
}

}  // namespace
}  // namespace norvane::ui
