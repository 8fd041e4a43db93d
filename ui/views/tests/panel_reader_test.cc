// What a screen reader hears of the panel: the values its controls show, the sheet it enters, and
// nothing at all while a page holds still.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include "ui/views/chat_list.h"
#include "ui/views/chats_page.h"
#include "ui/views/copy_value_button.h"
#include "ui/views/detail_page.h"
#include "ui/views/fitted_copy_button.h"
#include "ui/views/history_mode_section.h"
#include "ui/views/project_page.h"
#include "ui/views/settings_page.h"
#include "ui/views/tests/reader_events.h"
#include "ui/views/tests/shown_panel.h"

namespace norvane::ui {
namespace {

namespace bj = boost::json;
using testing::focused_name;
using testing::ReaderEvents;
using testing::ShownPanel;

void settle() {
  for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
}

// A pass in its steps, the error it found unchanged: the status and its counts change, the texts
// a reader has of every page but the overview's status do not.
void publish_pass_step(ShownPanel& s, int step) {
  s.h.publish([step](bj::object& o) {
    o["chats"] = testing::chats(3);
    o["local"] = bj::object{{"kind", step % 2 == 0 ? "local_indexing_failed" : "local_index_failed"},
                            {"metrics", bj::object{{"checked", step}, {"changing", 0}, {"new_messages", step}, {"errors", 1}}},
                            {"error", "boom"}};
  });
  s.panel.refresh();
  settle();
}

// On every page, snapshots that change nothing it shows announce no name or description again
// and leave the focus where it is.
TEST(PanelReader, AnIdlePageSaysNothing) {
  ShownPanel s;
  publish_pass_step(s, 0);
  s.panel.set_show_status_details(true);
  for (const auto& [name, open] : s.pages()) {
    SCOPED_TRACE(name);
    open();
    s.panel.refresh();
    settle();
    QWidget* focus = QApplication::focusWidget();
    ReaderEvents events;
    for (int step = 1; step <= 4; ++step) publish_pass_step(s, step);
    EXPECT_TRUE(events.unchanged().isEmpty()) << events.unchanged().join(", ").toStdString();
    EXPECT_EQ(events.count(QAccessible::Focus), 0);
    EXPECT_EQ(QApplication::focusWidget(), focus);
  }
}

// The buttons that copy the chat's project and branch, and the build's commit, are named after
// what they copy and tell a reader the value they show.
TEST(PanelReader, CopyButtonsTellTheValueTheyShow) {
  ShownPanel s;
  s.h.model.show(s.h.model.state().chats.front());
  auto* detail = s.page<DetailPage>(Page::detail);
  s.h.model.set_page(Page::settings);
  auto* settings = s.page<SettingsPage>(Page::settings);
  const std::tuple<CopyValueButton*, const char*, const char*> cases[] = {
      {detail->project_button(), "Copy project", "octo/tool"},
      {detail->branch_button(), "Copy branch", "main"},
      {settings->commit_button(), "Copy commit", "abc"},
  };
  for (const auto& [button, name, value] : cases) {
    SCOPED_TRACE(name);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(button);
    EXPECT_EQ(reader->text(QAccessible::Name), name);
    EXPECT_EQ(reader->text(QAccessible::Description), value);
  }
}

// Opening the sign-in sheet, a reader enters a modal dialog named after the sheet's title before
// it reaches the control with the focus.
TEST(PanelReader, TheSignInSheetIsADialogNamedAfterItsTitle) {
  ShownPanel s;
  s.h.model.set_page(Page::settings);
  HistoryModeSection* section = s.page<SettingsPage>(Page::settings)->history_mode();
  ReaderEvents events;
  s.press(section->picker()->card(HistoryMode::cloud));
  SignInSheet* sheet = section->choice().sheet();
  ASSERT_NE(sheet, nullptr);
  ASSERT_FALSE(focused_name().isEmpty());
  QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
  while (dialog != nullptr && dialog->role() != QAccessible::Dialog) dialog = dialog->parent();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->object(), sheet);
  EXPECT_EQ(dialog->text(QAccessible::Name), "Connect cloud backup");
  EXPECT_TRUE(dialog->state().modal);
  EXPECT_EQ(events.count(QAccessible::DialogStart), 1);
  sheet->done_button()->click();
  EXPECT_EQ(events.count(QAccessible::DialogEnd), 1);
}

// The search field is named after what it searches: chats, projects, or one project's messages.
TEST(PanelReader, TheSearchFieldSaysWhatItSearches) {
  ShownPanel s;
  s.h.model.set_page(Page::chats);
  auto* chats = s.page<ChatsPage>(Page::chats);
  EXPECT_EQ(chats->search_field()->accessibleName(), "Search chats");
  s.panel.set_library_scope(LibraryScope::projects);
  s.panel.refresh();
  EXPECT_EQ(chats->search_field()->accessibleName(), "Search projects");
  s.h.model.show_project("github:octo/tool");
  auto* project = s.page<ProjectPage>(Page::project);
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->search_field()->accessibleName(), "Search messages in this project");
}

// A chat row's name starts with the title; its description adds where the chat lives without
// reading the title again.
TEST(PanelReader, AChatRowSaysItsTitleOnce) {
  ShownPanel s;
  s.h.model.set_page(Page::chats);
  ChatRow* row = s.page<ChatsPage>(Page::chats)->chats()->rows().front();
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(row);
  EXPECT_TRUE(reader->text(QAccessible::Name).startsWith("Chat 0, "));
  EXPECT_FALSE(reader->text(QAccessible::Description).contains("Chat 0"));
  EXPECT_TRUE(reader->text(QAccessible::Description).contains("octo/tool"));
  EXPECT_TRUE(row->toolTip().contains("Chat 0"));
}

}  // namespace
}  // namespace norvane::ui
