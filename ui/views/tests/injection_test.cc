// Every text from a snapshot reaches the screen as plain text: no label renders markup, no
// button turns "&" into a shortcut, no tooltip carries unescaped data.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QMenu>

#include "ui/model/tests/model_harness.h"
#include "ui/views/panel.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

namespace bj = boost::json;

const std::string kEvil = "<b>x</b> <img src=\"file:///etc/passwd\"> R&D \u202E";

bj::value evil_chat(const std::string& id) {
  bj::object c = testing::chat_json().as_object();
  c["id"] = id + kEvil;
  c["title"] = kEvil;
  c["project"] = bj::object{{"kind", "local_repository"}, {"path", "/src/" + kEvil}};
  c["revision"] = bj::object{{"kind", "git"}, {"branch", kEvil}, {"commit", "0123456789abcdef"}};
  c["subagent"] = bj::object{{"parent_chat_id", "p"}, {"agent_path", "root/" + kEvil}, {"agent_nickname", kEvil}};
  c["archive_status"] = "archived";
  return c;
}

void expect_plain(QWidget* root, const std::string& where) {
  const QString evil = QString::fromStdString(kEvil);
  for (QLabel* label : root->findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << where << ": " << label->text().toStdString();
  }
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    const QString tip = widget->toolTip();
    EXPECT_FALSE(tip.contains(QStringLiteral("<b>x</b>")) || tip.contains(QStringLiteral("<img"))) << where << ": " << tip.toStdString();
  }
  // A screen reader reads names and descriptions as they are: markup there is read out.
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(widget);
    if (read == nullptr) continue;
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description}) {
      const QString text = read->text(kind);
      for (const char* markup : {"<p>", "<p ", "<br", "&lt;", "&amp;", "&nbsp;"}) {
        EXPECT_FALSE(text.contains(QLatin1String(markup))) << where << ": " << text.toStdString();
      }
    }
  }
  for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
    if (button->text().contains(QStringLiteral("R&D")) && !button->text().contains(QStringLiteral("R&&D"))) {
      ADD_FAILURE() << where << ": button " << button->text().toStdString();
    }
  }
  for (QMenu* menu : root->findChildren<QMenu*>()) {
    for (QAction* action : menu->actions()) EXPECT_FALSE(action->text().contains(QStringLiteral(" R&D ")));
  }
}

TEST(Injection, EveryPageShowsDataAsPlainText) {
  testing::Harness h([](bj::object& o) {
    o["chats"] = bj::array{evil_chat("a"), evil_chat("b")};
    o["selected_chat"] = evil_chat("a");
    o["search_results"] = bj::array{bj::object{{"id", kEvil}, {"chat", evil_chat("a")}, {"role", kEvil},
                                                {"timestamp", kEvil}, {"text", kEvil}}};
    o["search_notices"] = bj::parse(R"([{"kind":"remote_unavailable","notice":{"kind":"timed_out"}}])");
    o["related"] = bj::object{{"parent", evil_chat("p")}, {"chats", bj::array{evil_chat("s")}},
                              {"page", bj::parse(R"({"number":0,"size":1,"total":3})")}};
    o["projects"] = bj::array{bj::object{{"id", kEvil}, {"name", bj::object{{"kind", "known"}, {"value", kEvil}}},
                                         {"chats", 2}, {"worktrees", bj::array{}}}};
    o["account_status"] = bj::object{{"kind", "sign_out_failed"}, {"error", kEvil}};
    auto& page = o["chat_page"].as_object();
    page["query"] = kEvil;
    page["total"] = 40;
  });
  h.model.update_chat_search(kEvil);
  Panel panel(h.model, false);
  for (Page page : {Page::chats, Page::error}) {
    h.model.set_page(page);
    panel.refresh();
    expect_plain(&panel, std::string(text_of(page)));
  }
  h.model.show(h.model.state().chats.front());
  panel.refresh();
  expect_plain(&panel, "detail");
  h.model.show_project(kEvil);
  h.publish([](bj::object& o) {
    o["chats"] = bj::array{evil_chat("a")};
    o["chat_page"].as_object()["error"] = bj::object{{"kind", "query_failed"}, {"diagnostic", kEvil}};
  });
  panel.refresh();
  expect_plain(&panel, "project");
  panel.set_library_scope(LibraryScope::projects);
  h.model.set_page(Page::chats);
  panel.refresh();
  expect_plain(&panel, "projects");
}

}  // namespace
}  // namespace norvane::ui
