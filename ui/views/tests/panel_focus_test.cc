// Where the keyboard focus is as a keyboard or screen-reader user moves through the panel.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ui/model/tests/model_harness.h"
#include "ui/views/chat_list.h"
#include "ui/views/chats_page.h"
#include "ui/views/collapsible_section.h"
#include "ui/views/copy_value_button.h"
#include "ui/views/detail_page.h"
#include "ui/views/error_page.h"
#include "ui/views/fitted_copy_button.h"
#include "ui/views/history_mode_section.h"
#include "ui/views/overview_page.h"
#include "ui/views/page_controls.h"
#include "ui/views/panel.h"
#include "ui/views/panel_layout.h"
#include "ui/views/project_page.h"
#include "ui/views/search_result_list.h"
#include "ui/views/segmented_picker.h"
#include "ui/views/settings_page.h"
#include "ui/views/status_section.h"
#include "ui/views/tests/shown_panel.h"
#include "ui/views/turbo.h"

namespace norvane::ui {
namespace {

namespace bj = boost::json;
using testing::chats;
using testing::focused_name;
using testing::in_view;
using testing::ShownPanel;

// After each page change the focus is on a named control of the new page, never on nothing or on
// a control of the page left behind; a control that keeps the focus stays in view.
TEST(PanelFocus, EveryPageChangeLeavesTheFocusOnANamedControl) {
  ShownPanel s;
  PanelLayout* frame = s.frame();

  s.press(frame->settings_button());
  EXPECT_EQ(s.h.model.fields().page, Page::settings);
  EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == frame->back_button(); }));
  EXPECT_EQ(focused_name(), "Back");

  s.press(frame->back_button());
  EXPECT_EQ(s.h.model.fields().page, Page::overview);
  EXPECT_TRUE(QTest::qWaitFor([&] { return focused_name() == "Settings"; })) << focused_name().toStdString();

  s.press(s.page<OverviewPage>(Page::overview)->browse_all());
  EXPECT_EQ(s.h.model.fields().page, Page::chats);
  EXPECT_TRUE(QTest::qWaitFor([&] { return focused_name() == "Back"; })) << focused_name().toStdString();

  // Paging: Next keeps the focus, and the list's scroll back to the top keeps it in view.
  auto* chats_page = s.page<ChatsPage>(Page::chats);
  QPushButton* next = chats_page->page_controls()->next_button();
  ASSERT_TRUE(next->isVisible() && next->isEnabled());
  s.press(next);
  s.h.publish([](bj::object& o) {
    o["chats"] = chats(20);
    o["catalog_total"] = 45;
    auto& page = o["chat_page"].as_object();
    page["total"] = 45;
    page["number"] = 1;
    page["request_id"] = 1;
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return in_view(frame->scroll_area(), next); }));
  EXPECT_EQ(focused_name(), "Next");

  s.press(chats_page->chats()->rows().front());
  EXPECT_EQ(s.h.model.fields().page, Page::detail);
  EXPECT_TRUE(QTest::qWaitFor([&] { return focused_name() == "Back"; })) << focused_name().toStdString();
}

// Opening the status by keyboard hides the strip that was pressed; the focus stays on the status
// toggle shown in its place, not on whatever follows it.
TEST(PanelFocus, OpeningTheStatusKeepsTheFocusOnItsToggle) {
  ShownPanel s;
  auto* overview = s.page<OverviewPage>(Page::overview);
  for (bool expanded : {true, false}) {
    SCOPED_TRACE(expanded);
    s.press(overview->status_box()->toggle());
    EXPECT_EQ(s.panel.show_status_details(), expanded);
    // The panel's refresh and whatever the focus change queued, each a turn of the event loop.
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), overview->status_box()->toggle());
    EXPECT_EQ(focused_name(), "Status");
  }
}

// Narrowing a project's search results to the project hides the header that was pressed; the
// focus goes to the narrowed page's back button.
TEST(PanelFocus, NarrowingLeavesTheFocusOnTheBackButton) {
  ShownPanel s;
  s.h.model.show_project("github:octo/tool");
  s.h.model.update_project_search("word");
  s.h.publish([](bj::object& o) {
    bj::value hit = bj::object{{"id", "h1"}, {"chat", testing::chat_json()}, {"role", "user"},
                               {"timestamp", "2024-03-05T12:00:00Z"}, {"text", "a word here"}};
    o["search_results"] = bj::array{hit};
    o["chat_page"].as_object()["query"] = "word";
    o["chat_page"].as_object()["total"] = 1;
  });
  auto* project = s.page<ProjectPage>(Page::project);
  ASSERT_FALSE(project->results()->headers().empty());
  s.press(project->results()->headers().front());
  ASSERT_TRUE(s.h.model.fields().selected_search_project_name);
  EXPECT_TRUE(QTest::qWaitFor([&] { return focused_name() == "Back"; })) << focused_name().toStdString();
}

// A control that is disabled while its change is on its way (a mode card, the Turbo switch)
// hands the focus to a named control meanwhile, and gets it back once it can be used again.
TEST(PanelFocus, AControlDisabledByItsOwnChangeGetsTheFocusBack) {
  struct Case {
    const char* name;
    std::function<void(bj::object&)> usable;
    std::function<void(bj::object&)> busy;
    std::function<QWidget*(ShownPanel&)> control;
  };
  constexpr const char* kIndexing = R"({"kind":"local_indexing","metrics":{"checked":1,"changing":0,"new_messages":0,"errors":0}})";
  const Case cases[] = {
      {"settings mode card",
       [](bj::object& o) { o["session"] = bj::parse(R"({"status":"signed_in","account":"ada","backup":"local"})"); },
       [](bj::object& o) {
         o["session"] = bj::parse(R"({"status":"signed_in","account":"ada","backup":"local"})");
         o["preferences_pending"] = 1;
       },
       [](ShownPanel& s) -> QWidget* {
         s.h.model.set_page(Page::settings);
         return s.page<SettingsPage>(Page::settings)->history_mode()->picker()->card(HistoryMode::cloud);
       }},
      {"turbo switch",
       [&](bj::object& o) { o["local"] = bj::parse(kIndexing); },
       [](bj::object& o) {
         o["local"] = bj::parse(R"({"kind":"search_service_starting"})");
         o["turbo"] = bj::parse(R"({"enabled":true,"cpu_percent":1,"memory_bytes":1})");
       },
       [](ShownPanel& s) -> QWidget* {
         s.panel.set_show_status_details(true);
         return s.page<OverviewPage>(Page::overview)->local_details()->turbo_switch();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownPanel s;
    s.h.publish(c.usable);
    QWidget* control = c.control(s);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isEnabled());
    s.press(control);
    EXPECT_EQ(s.h.take().size(), 1u);
    s.h.publish(c.busy);
    s.panel.refresh();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !focused_name().isEmpty() && !control->hasFocus(); }))
        << focused_name().toStdString();
    s.h.publish(c.usable);
    EXPECT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); })) << focused_name().toStdString();
  }
}

// Tab goes down the screen, header, page and footer, reaching every control once; neither the
// frame nor its scroll area is a stop, and every stop has a name a reader can say.
TEST(PanelFocus, TabGoesDownTheScreenThroughNamedControlsOnly) {
  ShownPanel s;
  s.h.model.set_page(Page::chats);
  s.panel.refresh();
  // Rows made after the page's own controls, as every snapshot makes them.
  s.h.publish([](bj::object& o) {
    o["chats"] = chats(3);
    o["catalog_total"] = 45;
    o["chat_page"].as_object()["total"] = 45;
    o["chat_page"].as_object()["request_id"] = 2;
  });
  s.panel.refresh();
  PanelLayout* frame = s.frame();
  EXPECT_EQ(frame->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(frame->scroll_area()->focusPolicy() & Qt::TabFocus, 0);
  frame->back_button()->setFocus(Qt::TabFocusReason);
  // Where each stop lies: its part of the frame (header, page, footer), then its height in it.
  auto place = [frame](QWidget* widget) {
    const int part = frame->back_button()->parentWidget()->isAncestorOf(widget)        ? 0
                     : frame->scroll_area()->widget()->isAncestorOf(widget)           ? 1
                                                                                      : 2;
    QWidget* origin = part == 1 ? frame->scroll_area()->widget() : widget->parentWidget();
    return std::pair(part, widget->mapTo(origin, QPoint(0, 0)).y());
  };
  std::vector<QWidget*> reached{frame->back_button()};
  for (int i = 0; i < 60 && reached.size() < 60; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    if (focus == frame->back_button()) break;
    reached.push_back(focus);
  }
  ASSERT_GT(reached.size(), 8u);
  for (std::size_t i = 0; i < reached.size(); ++i) {
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(reached[i]);
    EXPECT_FALSE(reader->text(QAccessible::Name).isEmpty()) << reached[i]->metaObject()->className();
    if (i > 0) EXPECT_LE(place(reached[i - 1]), place(reached[i])) << i << " " << reader->text(QAccessible::Name).toStdString();
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(reached.back())->text(QAccessible::Name), "Quit Norvane");
}

// On every page, each control Tab can reach has a name a reader can say.
TEST(PanelFocus, EveryPageHasOnlyNamedTabStops) {
  ShownPanel s;
  s.h.publish([](bj::object& o) {
    o["chats"] = chats(3);
    o["local"] = bj::parse(R"({"kind":"local_index_failed","metrics":{"checked":1,"changing":0,"new_messages":0,"errors":1},"error":"boom"})");
  });
  s.panel.set_show_status_details(true);
  for (const auto& [name, open] : s.pages()) {
    SCOPED_TRACE(name);
    open();
    s.panel.refresh();
    int stops = 0;
    for (QWidget* widget : s.panel.findChildren<QWidget*>()) {
      if (!widget->isVisible() || !widget->isEnabled() || (widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) continue;
      ++stops;
      EXPECT_FALSE(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).isEmpty())
          << widget->metaObject()->className();
    }
    EXPECT_GE(stops, 3);
  }
}

// The sign-in sheet is no stop of its own: it opens with the focus on its first control.
TEST(PanelFocus, TheSignInSheetOpensOnANamedControl) {
  ShownPanel s;
  s.h.model.set_page(Page::settings);
  HistoryModeSection* section = s.page<SettingsPage>(Page::settings)->history_mode();
  s.press(section->picker()->card(HistoryMode::cloud));
  SignInSheet* sheet = section->choice().sheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->focusPolicy(), Qt::NoFocus);
  EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));
  EXPECT_FALSE(focused_name().isEmpty());
}

// A page of chats whose titles take two lines each, taller than the placeholders shown while it
// loads.
bj::array long_chats(int n) {
  bj::array list = chats(n);
  for (bj::value& chat : list) {
    chat.as_object()["title"] = std::string(chat.as_object()["title"].as_string()) +
                                ": a request long enough to wrap onto a second line of the row's title";
  }
  return list;
}

// Paging by keyboard: the new page comes in steps, placeholders while it loads and then rows of
// their own heights, and the button that kept the focus is in view once the page is laid out.
TEST(PanelFocus, PagingKeepsTheFocusedButtonInViewOnceThePageIsLaidOut) {
  struct Case {
    const char* button;
    std::int64_t from;
    std::int64_t to;
  };
  for (const Case& c : {Case{"Next", 0, 1}, Case{"Previous", 2, 1}}) {
    SCOPED_TRACE(c.button);
    ShownPanel s;
    auto page = [&](bool loading, std::int64_t number, std::int64_t request) {
      s.h.publish([&](bj::object& o) {
        o["chats"] = loading ? chats(0) : long_chats(20);
        o["catalog_total"] = 45;
        auto& p = o["chat_page"].as_object();
        p["total"] = 45;
        p["number"] = number;
        p["loading"] = loading;
        p["request_id"] = request;
      });
    };
    page(false, c.from, 1);
    s.h.model.set_page(Page::chats);
    PageControls* controls = s.page<ChatsPage>(Page::chats)->page_controls();
    QPushButton* button = c.from < c.to ? controls->next_button() : controls->previous_button();
    s.press(button);
    EXPECT_EQ(s.h.take().size(), 1u);
    // Each step is refreshed and laid out in turns of the event loop: the panel's refresh, the
    // rows' titles settling their heights, the frame scrolling after them.
    auto lay_out = [&] {
      s.panel.refresh();
      for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    };
    page(true, c.to, 2);
    lay_out();
    page(false, c.to, 2);
    lay_out();
    EXPECT_TRUE(in_view(s.frame()->scroll_area(), button));
    EXPECT_EQ(focused_name(), c.button);
    // And there it stays: an idle page does not scroll.
    const int at = s.frame()->scroll_area()->verticalScrollBar()->value();
    lay_out();
    EXPECT_EQ(s.frame()->scroll_area()->verticalScrollBar()->value(), at);
  }
}

// An arrow key in a picker picks the segment beside and switches the view, as Qt's exclusive groups
// do; the focus stays on the segment picked instead of falling back to the page's first control.
TEST(PanelFocus, ArrowKeysInAPickerKeepTheFocusOnThePickedSegment) {
  struct Case {
    const char* picker;
    std::function<SegmentedPicker*(ChatsPage*)> of;
    std::function<int(ShownPanel&)> shown;
  };
  const Case cases[] = {
      {"Browse", [](ChatsPage* page) { return page->scope_picker(); },
       [](ShownPanel& s) { return s.panel.library_scope() == LibraryScope::projects ? 1 : 0; }},
      {"Filter chats", [](ChatsPage* page) { return page->filter_picker(); },
       [](ShownPanel& s) { return int(s.h.model.fields().filter); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picker);
    ShownPanel s;
    s.h.model.set_page(Page::chats);
    SegmentedPicker* picker = c.of(s.page<ChatsPage>(Page::chats));
    picker->segment(0)->setFocus(Qt::TabFocusReason);
    for (auto [key, to] : {std::pair(Qt::Key_Right, 1), std::pair(Qt::Key_Left, 0)}) {
      QTest::keyClick(QApplication::focusWidget(), key);
      EXPECT_EQ(c.shown(s), to);
      // The page reloads: the panel's refresh, the focus's settling, the reply.
      for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
      s.h.publish([](bj::object& o) { o["chat_page"].as_object()["loading"] = true; });
      for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
      EXPECT_EQ(QApplication::focusWidget(), picker->segment(to));
      EXPECT_EQ(focused_name(), picker->segment(to)->text());
    }
  }
}

// Controls on one line go left to right, the chat's project before its branch, even when the
// branch's top lies a pixel above the project's.
TEST(PanelFocus, TabTakesALineLeftToRight) {
  ShownPanel s;
  s.h.model.show(s.h.model.state().chats.front());
  auto* detail = s.page<DetailPage>(Page::detail);
  FittedCopyButton* project = detail->project_button();
  FittedCopyButton* branch = detail->branch_button();
  ASSERT_TRUE(project->isVisible() && branch->isVisible());
  branch->move(branch->x(), project->y() - 1);
  const QWidgetList stops = s.frame()->tab_stops();
  ASSERT_TRUE(stops.contains(project) && stops.contains(branch));
  EXPECT_EQ(stops.indexOf(branch), stops.indexOf(project) + 1);
  // The menu at the title's top right comes first, on a line of its own above them.
  EXPECT_LT(stops.indexOf(detail->menu_button()), stops.indexOf(project));
}

// On the error page, a pass that clears the error until it fails again leaves the error shown and
// the focus on "Copy error"; the page holds still and a reader hears nothing of it.
TEST(PanelFocus, AnErrorPassingAwayLeavesTheErrorPageAsItIs) {
  constexpr const char* kFailed =
      R"({"kind":"local_index_failed","metrics":{"checked":1,"changing":0,"new_messages":0,"errors":1},"error":"boom"})";
  constexpr const char* kIndexing =
      R"({"kind":"local_indexing","metrics":{"checked":2,"changing":0,"new_messages":0,"errors":0}})";
  ShownPanel s;
  s.h.publish([&](bj::object& o) { o["local"] = bj::parse(kFailed); });
  s.h.model.set_page(Page::error);
  auto* page = s.page<ErrorPage>(Page::error);
  s.press(page->copy_button());
  for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
  ASSERT_EQ(focused_name(), "Copy error");
  int moves = 0;
  QObject watcher;
  QObject::connect(qApp, &QApplication::focusChanged, &watcher, [&] { ++moves; });
  for (const char* local : {kIndexing, kFailed, kIndexing, kFailed}) {
    s.h.publish([&](bj::object& o) { o["local"] = bj::parse(local); });
    s.panel.refresh();
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(page->error_text(), "boom");
  }
  EXPECT_EQ(moves, 0);
  EXPECT_EQ(focused_name(), "Copy error");
  // Left and opened again, the page shows the error of the moment.
  s.h.publish([&](bj::object& o) { o["local"] = bj::parse(kIndexing); });
  s.h.model.set_page(Page::overview);
  s.panel.refresh();
  s.h.model.set_page(Page::error);
  s.panel.refresh();
  EXPECT_EQ(page->error_text(), "No error details.");
}

}  // namespace
}  // namespace norvane::ui
