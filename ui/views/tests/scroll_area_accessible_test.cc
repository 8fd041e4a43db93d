#include "ui/views/scroll_area_accessible.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>

#include "ui/model/tests/model_harness.h"
#include "ui/views/panel_layout.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

// A screen reader asks for a scroll area's child count and then for each child in separate
// requests; between them the page's height changes and the vertical scroll bar shows or hides.
// Every index it asks for is answered with a child of the area or, out of range, with nothing.
TEST(ScrollAreaAccessible, AnswersEveryChildIndexWhileTheScrollBarShowsAndHides) {
  install_scroll_area_accessibility();
  QScrollArea area;
  area.setWidgetResizable(true);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget;
  area.setWidget(page);
  area.resize(200, 200);
  area.show();
  QAccessibleInterface* reader_view = QAccessible::queryAccessibleInterface(&area);
  ASSERT_NE(reader_view, nullptr);

  int shown = 0, hidden = 0;
  for (int round = 0; round < 20; ++round) {
    const int counted = reader_view->childCount();
    page->setMinimumHeight(round % 2 == 0 ? 2000 : 10);
    QCoreApplication::processEvents();
    const bool bar = area.verticalScrollBar()->isVisible();
    ++(bar ? shown : hidden);
    for (int index = -1; index <= counted + 1; ++index) {
      QAccessibleInterface* child = reader_view->child(index);
      if (index < 0 || index >= reader_view->childCount()) {
        EXPECT_EQ(child, nullptr) << index;
        continue;
      }
      ASSERT_NE(child, nullptr) << index;
      ASSERT_NE(child->object(), nullptr);
      EXPECT_EQ(child->object()->parent(), &area);
      EXPECT_EQ(reader_view->indexOfChild(child), index);
      // The holder of the vertical scroll bar reads as shown exactly while the bar shows.
      if (child->object() == area.verticalScrollBar()->parent()) EXPECT_EQ(child->state().invisible, !bar);
    }
  }
  EXPECT_GT(shown, 0);
  EXPECT_GT(hidden, 0);
  // The viewport comes first and answers for the page's own point.
  QAccessibleInterface* viewport = reader_view->child(0);
  ASSERT_NE(viewport, nullptr);
  EXPECT_EQ(viewport->object(), area.viewport());
  const QPoint inside = area.viewport()->mapToGlobal(QPoint(5, 5));
  QAccessibleInterface* at = reader_view->childAt(inside.x(), inside.y());
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(at->object(), area.viewport());
}

// The panel's scroll area gets the same interface: both scroll bar holders are listed while
// neither bar shows.
TEST(ScrollAreaAccessible, ThePanelsScrollAreaListsEveryHolder) {
  testing::Harness h;
  PanelLayout frame(h.model);
  frame.set_page("Chats", [] {}, "a", new QWidget);
  frame.show();
  QCoreApplication::processEvents();
  ASSERT_FALSE(frame.scroll_area()->verticalScrollBar()->isVisible());
  QAccessibleInterface* reader_view = QAccessible::queryAccessibleInterface(frame.scroll_area());
  ASSERT_NE(reader_view, nullptr);
  EXPECT_EQ(reader_view->childCount(), 3);
  EXPECT_EQ(reader_view->child(3), nullptr);
}

}  // namespace
}  // namespace norvane::ui
