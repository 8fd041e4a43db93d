#include "ui/views/panel_layout.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTest>

#include "ui/model/tests/model_harness.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::Harness;

QWidget* tall_page() {
  auto* page = new QWidget;
  page->setMinimumHeight(3000);
  return page;
}

TEST(PanelLayout, HeightFollowsThePage) {
  Harness h;
  PanelLayout frame(h.model);
  EXPECT_EQ(frame.size(), QSize(420, 520));
  h.model.set_page(Page::chats);
  EXPECT_EQ(frame.size(), QSize(420, 660));
}

TEST(PanelLayout, BackOrBadgeAndEscape) {
  Harness h;
  PanelLayout frame(h.model);
  int backs = 0, dismissals = 0;
  frame.set_dismiss([&] { ++dismissals; });
  frame.set_page("Norvane", {}, "overview", nullptr);
  EXPECT_FALSE(frame.back_button()->isVisibleTo(&frame));
  EXPECT_TRUE(frame.settings_button()->isVisibleTo(&frame));
  QTest::keyClick(&frame, Qt::Key_Escape);
  EXPECT_EQ(dismissals, 1);

  frame.set_page("Chats", [&] { ++backs; }, "chats", nullptr);
  EXPECT_TRUE(frame.back_button()->isVisibleTo(&frame));
  EXPECT_FALSE(frame.settings_button()->isVisibleTo(&frame));
  QTest::keyClick(&frame, Qt::Key_Escape);
  frame.back_button()->click();
  EXPECT_EQ(backs, 2);
  EXPECT_EQ(dismissals, 1);
}

// A title too long for the header (a project's name, say) shows its start ended with "…"; its
// tooltip and what a reader hears are the whole title.
TEST(PanelLayout, LongTitleShowsItsStartEndedWithAnEllipsis) {
  Harness h;
  PanelLayout frame(h.model);
  frame.show();
  const QString long_title = QStringLiteral("octo/") + QString(110, 'a') + QString(105, 'z');
  for (const QString& title : {QStringLiteral("Chats"), long_title}) {
    SCOPED_TRACE(title.size());
    frame.set_page(title, [] {}, title, nullptr);
    QCoreApplication::processEvents();
    const QLabel* label = frame.title_label();
    EXPECT_EQ(label->accessibleName(), title);
    EXPECT_TRUE(label->toolTip().contains(title)) << label->toolTip().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    if (title == long_title) {
      const QString shown = label->text();
      ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      EXPECT_TRUE(title.startsWith(shown.chopped(1)) && shown.startsWith(QStringLiteral("octo/a"))) << shown.toStdString();
    } else {
      EXPECT_EQ(label->text(), title);
    }
  }
}

TEST(PanelLayout, ScrollResetsOnlyWhenTheIdChanges) {
  Harness h;
  h.model.set_page(Page::chats);
  PanelLayout frame(h.model);
  QWidget* page = tall_page();
  frame.set_page("Chats", [] {}, "a", page);
  frame.show();
  QScrollBar* bar = frame.scroll_area()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 100);
  bar->setValue(100);
  frame.set_page("Chats", [] {}, "a", page);
  EXPECT_EQ(bar->value(), 100);
  frame.set_page("Chats", [] {}, "b", page);
  EXPECT_EQ(bar->value(), 0);
}

TEST(PanelLayout, AccountRowFollowsLifecycleAndMode) {
  Harness h([](boost::json::object& o) { o["lifecycle"] = "starting"; });
  PanelLayout frame(h.model);
  EXPECT_FALSE(frame.account_row()->isEnabled());
  h.publish({});
  EXPECT_TRUE(frame.account_row()->isEnabled());
  EXPECT_EQ(frame.account_row()->toolTip(), "Privacy settings");
  EXPECT_EQ(frame.account_row()->accessibleName(), "Local privacy settings");
  frame.account_row()->click();
  EXPECT_EQ(h.model.fields().page, Page::settings);
}

TEST(PanelLayout, ToastShowsForItsTimeOnly) {
  Harness h([](boost::json::object& o) {
    o["notifications"] = boost::json::parse(R"([{"id":1,"kind":{"kind":"copied","subject":"project"},"published_at":100.0}])");
  });
  double now = 99.0;
  h.model.set_clock([&] { return now; });
  PanelLayout frame(h.model);
  frame.tick_toast();
  EXPECT_EQ(frame.toast_text(), "");
  now = 100.2;
  frame.tick_toast();
  EXPECT_EQ(frame.toast_text(), "Project copied");
  now = 101.7;
  frame.tick_toast();
  EXPECT_EQ(frame.toast_text(), "");
}

}  // namespace
}  // namespace norvane::ui
