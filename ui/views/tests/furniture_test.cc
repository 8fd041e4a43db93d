#include <gtest/gtest.h>

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include "ui/model/tests/model_harness.h"
#include "ui/views/chat_list.h"
#include "ui/views/collapsible_section.h"
#include "ui/views/copy_value_button.h"
#include "ui/views/empty_state.h"
#include "ui/views/page_controls.h"
#include "ui/views/project_rows.h"
#include "ui/views/status_section.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::Harness;

// Clicks whatever widget takes the click at `point` of `root`, as a real mouse would.
void click_at(QWidget* root, QPoint point) {
  QWidget* target = root->childAt(point);
  if (target == nullptr) target = root;
  QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(root, point));
}

struct PagingCase {
  std::int64_t page, items, size;
  QString label;
  bool previous, next;
  std::int64_t previous_page, next_page;
};

TEST(PageControls, LabelsButtonsAndRequests) {
  const PagingCase cases[] = {
      {0, 0, 20, "Page 1 of 1", false, false, 0, 0},
      {0, 20, 20, "Page 1 of 1", false, false, 0, 0},
      {0, 21, 20, "Page 1 of 2", false, true, 0, 1},
      {1, 21, 20, "Page 2 of 2", true, false, 0, 1},
      {1, 45, 20, "Page 2 of 3", true, true, 0, 2},
      {5, 45, 20, "Page 6 of 6", true, false, 4, 2},
      {-3, 45, 20, "Page 1 of 3", false, true, 0, 1},
      {0, 45, 0, "Page 1 of 45", false, true, 0, 1},  // a size below 1 counts as 1
      {0, 45, -1, "Page 1 of 45", false, true, 0, 1},
      {0, 1, 0, "Page 1 of 1", false, false, 0, 0},
      {0, 20'000, 1, "Page 1 of 20,000", false, true, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label.toStdString() + " page " + std::to_string(c.page) + " size " + std::to_string(c.size));
    PageControls controls;
    std::vector<std::int64_t> asked;
    controls.set_on_change([&](std::int64_t page) { asked.push_back(page); });
    controls.set(c.page, c.items, c.size);
    EXPECT_EQ(controls.label(), c.label);
    EXPECT_EQ(controls.previous_button()->isEnabled(), c.previous);
    EXPECT_EQ(controls.next_button()->isEnabled(), c.next);
    controls.previous_button()->setEnabled(true);
    controls.next_button()->setEnabled(true);
    controls.previous_button()->click();
    controls.next_button()->click();
    EXPECT_EQ(asked, (std::vector<std::int64_t>{c.previous_page, c.next_page}));
  }
}

TEST(ListLoadingState, AtLeastOneRowAndVaryingBars) {
  EXPECT_EQ(ListLoadingState("Loading", 0, ListSkeletonStyle::chat).row_count(), 1);
  EXPECT_EQ(ListLoadingState("Loading", 1, ListSkeletonStyle::project).row_count(), 1);
  ListLoadingState four("Loading chats", 4, ListSkeletonStyle::chat);
  ASSERT_EQ(four.row_count(), 4);
  EXPECT_DOUBLE_EQ(four.row(0)->title_width(), 148.8);
  EXPECT_DOUBLE_EQ(four.row(1)->title_width(), 187.2);
  EXPECT_DOUBLE_EQ(four.row(2)->title_width(), 115.2);
  EXPECT_DOUBLE_EQ(four.row(3)->title_width(), 148.8);
  EXPECT_EQ(four.accessibleName(), "Loading chats");
  EXPECT_EQ(four.row(0)->minimumHeight(), 36);
  EXPECT_EQ(ListLoadingState("x", 1, ListSkeletonStyle::project).row(0)->minimumHeight(), 48);
}

Chat chat(const std::string& id, const std::string& title, std::optional<std::string> parent = {},
          std::optional<std::string> path = {}) {
  Chat c;
  c.id = id;
  c.title = title;
  c.project = ProjectInfo::github("octo", "tool");
  c.revision = RevisionInfo::git("main", "0123456789abcdef");
  if (parent || path) c.subagent = SubagentInfo{parent, path, std::nullopt};
  return c;
}

TEST(ChatList, RootTitleWalk) {
  const std::vector<Chat> chats{
      chat("root", "Root title"),
      chat("child", "Child title", "root", "root/explorer"),
      chat("grandchild", "Grandchild title", "child", "root/explorer/reader"),
      chat("orphan", "Orphan stored title", "elsewhere", "root/helper"),
      chat("a", "A title", "b", "root/a"),
      chat("b", "B title", "a", "root/b"),
  };
  const ChatIndex index = index_by_id(chats);
  EXPECT_EQ(root_title(chats[0], index), std::nullopt);
  EXPECT_EQ(root_title(chats[1], index), "Root title");
  EXPECT_EQ(root_title(chats[2], index), "Root title");
  EXPECT_EQ(root_title(chats[3], index), "Orphan stored title");
  EXPECT_NE(chats[3].visible_title(), "Orphan stored title");
  // A cycle ends at the last chat reached before the repeat.
  EXPECT_EQ(root_title(chats[4], index), "B title");
  EXPECT_EQ(root_title(chats[5], index), "A title");
}

TEST(ChatRow, TheTwoSwitches) {
  Harness h;
  Chat sub = chat("s", "Stored", "missing", "root/explorer");
  sub.source = AgentSource::codex;
  sub.archive_status = ArchiveStatus::archived;
  struct Case {
    bool project, agent_path;
    QString subagent_line, context_line;
  };
  const Case cases[] = {
      {true, true, "explorer \u00b7 main", "Stored \u00b7 octo/tool \u00b7 Archived"},
      {false, true, "explorer \u00b7 main", "Stored Archived"},
      {true, false, "", "octo/tool \u00b7 Archived"},
      {false, false, "", "Archived"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.project) + std::to_string(c.agent_path));
    ChatRow row(h.model);
    row.set(sub, c.project, c.agent_path, root_title(sub, {}));
    EXPECT_EQ(row.title_line(), "Explorer Sub-agent");
    EXPECT_EQ(row.subagent_line(), c.subagent_line);
    EXPECT_EQ(row.context_line(), c.context_line);
  }

  ChatRow plain(h.model);
  Chat root = chat("r", "Plain");
  root.source = AgentSource::claude_code;
  root.archive_status = ArchiveStatus::archived;  // never shown for Claude Code
  plain.set(root, false, false, std::nullopt);
  EXPECT_EQ(plain.title_line(), "Plain");
  EXPECT_EQ(plain.subagent_line(), "");
  EXPECT_EQ(plain.context_line(), "");
  // The tooltip shows the data escaped; a screen reader gets it as plain text, without the title
  // its name already starts with.
  EXPECT_EQ(plain.toolTip(), Qt::convertFromPlainText("Plain\nocto/tool\nr", Qt::WhiteSpaceNormal));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&plain)->text(QAccessible::Description), "octo/tool\nr");

  // Only "root" components: no path label; the branch still follows its separator.
  ChatRow only_root(h.model);
  only_root.set(chat("o", "O", "x", "root"), false, true, "O");
  EXPECT_EQ(only_root.subagent_line(), "\u00b7 main");
}

// A title longer than two lines ends the second in "…"; a status headline wraps and keeps its words.
TEST(ChatRow, ALongTitleEndsItsSecondLineInAnEllipsisAndAStatusHeadlineWraps) {
  Harness h;
  const QString long_title = QStringLiteral(
      "Move the parser's error recovery into its own module, keep the old entry points as thin wrappers "
      "and run the whole test suite again with the sanitizers on before merging");
  struct Case {
    QString title;
    bool cut;
  };
  for (const Case& c : {Case{long_title, true}, Case{QStringLiteral("Fix the flaky test"), false}}) {
    ChatRow row(h.model);
    row.set(chat("a", c.title.toStdString()), true, true, std::nullopt);
    row.resize(380, 120);
    row.show();
    QCoreApplication::processEvents();
    const ClampedLabel* title = row.title_label();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->full_text(), c.title);
    EXPECT_EQ(title->accessibleName(), c.title);
    EXPECT_EQ(row.title_line(), c.title);
    if (c.cut) {
      EXPECT_TRUE(title->text().endsWith(QChar(0x2026))) << title->text().toStdString();
      EXPECT_EQ(title->text().count('\n'), 1) << title->text().toStdString();
      // Both lines fit the label's width, so nothing more is cut without a sign.
      for (const QString& line : title->text().split('\n')) {
        EXPECT_LE(title->fontMetrics().horizontalAdvance(line), title->contentsRect().width()) << line.toStdString();
      }
    } else {
      EXPECT_EQ(title->text(), c.title);
    }
  }

  StatusSection section;
  section.set(QStringLiteral("ON THIS COMPUTER"), QStringLiteral("internaldrive"),
              QStringLiteral("Norvane could not start local search"), QStringLiteral("Open the log."), false);
  section.resize(260, 200);
  section.show();
  QCoreApplication::processEvents();
  const ClampedLabel* headline = section.title_label();
  ASSERT_NE(headline, nullptr);
  EXPECT_EQ(headline->text().simplified(), QStringLiteral("Norvane could not start local search"));
  EXPECT_GT(headline->height(), headline->fontMetrics().lineSpacing());  // wrapped, not cut
}

TEST(ChatList, KeepsRowsByIdAndReportsClicks) {
  Harness h;
  ChatList list(h.model);
  std::vector<std::string> clicked;
  list.set_action([&](const Chat& c) { clicked.push_back(c.id); });
  list.set_chats({chat("a", "A"), chat("b", "B")});
  ChatRow* b = list.rows()[1];
  list.set_chats({chat("b", "B2"), chat("c", "C"), chat("c", "C again")});
  ASSERT_EQ(list.rows().size(), 2u);
  EXPECT_EQ(list.rows()[0], b);
  EXPECT_EQ(b->title_line(), "B2");
  list.resize(380, 200);
  list.show();
  click_at(&list, b->geometry().center());
  EXPECT_EQ(clicked, std::vector<std::string>{"b"});
}

TEST(ChatSearchField, SendsUserEditsOnly) {
  std::vector<QString> sent;
  ChatSearchField field("Search this project", [&](const QString& t) { sent.push_back(t); });
  EXPECT_EQ(field.accessibleName(), "Search chats");
  field.set_query("abc");
  EXPECT_TRUE(sent.empty());
  field.setCursorPosition(1);
  field.set_query("abc");
  EXPECT_EQ(field.cursorPosition(), 1);
  QTest::keyClick(&field, Qt::Key_D);
  EXPECT_EQ(sent, std::vector<QString>{"adbc"});
}

TEST(CopyValueButton, EveryClickCopiesAndAnnounces) {
  Harness h;
  CopyValueButton button(h.model, "Chat ID");
  EXPECT_EQ(button.toolTip(), "Copy chat id");
  button.set_value("");
  QGuiApplication::clipboard()->setText("old");
  button.click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "");
  button.set_value("codex/c1");
  button.click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "codex/c1");
  const auto lines = h.take();
  ASSERT_EQ(lines.size(), 2u);
  for (const auto& line : lines) {
    EXPECT_EQ(line, R"({"notification":{"kind":"copied","subject":"chat_id"},"command":"publish_notification"})");
  }
}

TEST(CollapsibleSection, ToggleAndOwnerFlag) {
  bool expanded = false;
  auto* trailing = new QPushButton("Act");
  int trailing_clicks = 0;
  QObject::connect(trailing, &QPushButton::clicked, [&] { ++trailing_clicks; });
  auto* details = new QWidget;
  details->setMinimumHeight(200);
  CollapsibleSection section(
      "Status", [&] { return expanded; }, [&](bool value) { expanded = value; }, new QLabel("Head"), trailing, details);
  section.resize(380, 240);
  section.show();
  EXPECT_FALSE(section.expanded());
  QTest::mouseClick(trailing, Qt::LeftButton);
  EXPECT_EQ(trailing_clicks, 1);
  EXPECT_FALSE(expanded);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(section.toggle());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Status");
  EXPECT_EQ(accessible->text(QAccessible::Value), "Collapsed");

  click_at(&section, QPoint(100, 10));
  EXPECT_TRUE(expanded);
  EXPECT_TRUE(section.expanded());
  EXPECT_FALSE(trailing->isVisible());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(section.toggle())->text(QAccessible::Value), "Expanded");
  // Lower inside the details nothing toggles; the top 36 does, over the details too.
  click_at(&section, QPoint(100, 120));
  EXPECT_TRUE(expanded);
  click_at(&section, QPoint(220, 20));
  EXPECT_FALSE(expanded);

  expanded = true;
  section.refresh();
  EXPECT_TRUE(section.expanded());
}

TEST(ProjectListRow, TextsAndClick) {
  std::vector<std::string> selected;
  ProjectListRow row([&](const ChatProjectGroup& p) { selected.push_back(p.id); });
  row.set_project({"github:octo/tool", "octo/tool", 1234, {}});
  EXPECT_EQ(row.face()->title(), "octo/tool");
  EXPECT_EQ(row.face()->detail(), "1,234 chats");
  EXPECT_EQ(row.accessibleName(), "octo/tool, 1234 chats");
  EXPECT_GE(row.sizeHint().height(), 48);
  row.resize(380, 48);
  row.show();
  click_at(&row, QPoint(300, 24));
  EXPECT_EQ(selected, std::vector<std::string>{"github:octo/tool"});
}

TEST(EmptyState, ShowsItsTexts) {
  EmptyState empty;
  empty.set("magnifyingglass", "No results", "<b>x</b> & more");
  EXPECT_EQ(empty.title(), "No results");
  EXPECT_EQ(empty.message(), "<b>x</b> & more");
}

}  // namespace
}  // namespace norvane::ui
