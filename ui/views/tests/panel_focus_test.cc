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
#include "ui/views/history_mode_section.h"
#include "ui/views/overview_page.h"
#include "ui/views/page_controls.h"
#include "ui/views/panel.h"
#include "ui/views/panel_layout.h"
#include "ui/views/project_page.h"
#include "ui/views/search_result_list.h"
#include "ui/views/settings_page.h"
#include "ui/views/status_section.h"
#include "ui/views/tests/views_harness.h"
#include "ui/views/turbo.h"

namespace norvane::ui {
namespace {

namespace bj = boost::json;
using testing::Harness;

bj::array chats(int n) {
  bj::array list;
  for (int i = 0; i < n; ++i) {
    bj::value chat = testing::chat_json();
    chat.as_object()["id"] = "codex/c" + std::to_string(i);
    chat.as_object()["title"] = "Chat " + std::to_string(i);
    list.push_back(chat);
  }
  return list;
}

// The panel in a window that has the keyboard, on a library of 45 chats shown 20 a page.
struct ShownPanel {
  Harness h{[](bj::object& o) {
    o["chats"] = chats(20);
    o["catalog_total"] = 45;
    o["chat_page"].as_object()["total"] = 45;
    o["projects"] = bj::parse(R"([{"id":"github:octo/tool","name":{"kind":"known","value":"octo/tool"},"chats":20,"worktrees":[]}])");
  }};
  Panel panel{h.model, false};

  ShownPanel() {
    panel.show();
    panel.refresh();
    QApplication::setActiveWindow(&panel);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&panel));
  }
  PanelLayout* frame() const { return panel.frame(); }
  template <typename PageType>
  PageType* page(Page which) {
    panel.refresh();
    return dynamic_cast<PageType*>(panel.page_view(which));
  }
  // Presses Space on `control`, as a keyboard user activates it, and lets the panel follow.
  void press(QWidget* control) {
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_Space);
  }
};

// What a reader says of the control with the focus: its name, or "" when there is none or the
// focus is on nothing a user can see.
QString focused_name() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr || !focus->isVisible()) return {};
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(focus);
  if (reader == nullptr || !reader->state().focused) return {};
  return reader->text(QAccessible::Name);
}

bool in_view(QScrollArea* area, QWidget* widget) {
  const QRect box(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
  return area->viewport()->rect().contains(box);
}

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
  const Chat chat = s.h.model.state().chats.front();
  const std::pair<const char*, std::function<void()>> pages[] = {
      {"overview", [&] { s.h.model.set_page(Page::overview); }},
      {"chats", [&] { s.h.model.set_page(Page::chats); }},
      {"detail", [&] { s.h.model.show(chat); }},
      {"settings", [&] { s.h.model.set_page(Page::settings); }},
      {"error", [&] { s.h.model.set_page(Page::error); }},
  };
  for (const auto& [name, open] : pages) {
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

}  // namespace
}  // namespace norvane::ui
