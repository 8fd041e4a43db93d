#pragma once

// The whole panel shown in a window that has the keyboard, as a keyboard or screen-reader user
// meets it, and what such a user is told of it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include <functional>
#include <utility>
#include <vector>

#include "ui/model/tests/model_harness.h"
#include "ui/views/panel.h"
#include "ui/views/panel_layout.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui::testing {

inline boost::json::array chats(int n) {
  boost::json::array list;
  for (int i = 0; i < n; ++i) {
    boost::json::value chat = testing::chat_json();
    chat.as_object()["id"] = "codex/c" + std::to_string(i);
    chat.as_object()["title"] = "Chat " + std::to_string(i);
    list.push_back(chat);
  }
  return list;
}

// The panel in a window that has the keyboard, on a library of 45 chats shown 20 a page.
struct ShownPanel {
  Harness h{[](boost::json::object& o) {
    o["chats"] = chats(20);
    o["catalog_total"] = 45;
    o["chat_page"].as_object()["total"] = 45;
    o["projects"] = boost::json::parse(R"([{"id":"github:octo/tool","name":{"kind":"known","value":"octo/tool"},"chats":20,"worktrees":[]}])");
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
  // Each page a user can open, by its name, and how to open it (the details of the first chat).
  std::vector<std::pair<const char*, std::function<void()>>> pages() {
    const Chat chat = h.model.state().chats.front();
    return {
        {"overview", [this] { h.model.set_page(Page::overview); }},
        {"chats", [this] { h.model.set_page(Page::chats); }},
        {"detail", [this, chat] { h.model.show(chat); }},
        {"settings", [this] { h.model.set_page(Page::settings); }},
        {"error", [this] { h.model.set_page(Page::error); }},
    };
  }
  // Presses Space on `control`, as a keyboard user activates it, and lets the panel follow.
  void press(QWidget* control) {
    control->setFocus(Qt::TabFocusReason);
    QTest::keyClick(control, Qt::Key_Space);
  }
};

// What a reader says of the control with the focus: its name, or "" when there is none or the
// focus is on nothing a user can see.
inline QString focused_name() {
  QWidget* focus = QApplication::focusWidget();
  if (focus == nullptr || !focus->isVisible()) return {};
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(focus);
  if (reader == nullptr || !reader->state().focused) return {};
  return reader->text(QAccessible::Name);
}

inline bool in_view(QScrollArea* area, QWidget* widget) {
  const QRect box(widget->mapTo(area->viewport(), QPoint(0, 0)), widget->size());
  return area->viewport()->rect().contains(box);
}

}  // namespace norvane::ui::testing
