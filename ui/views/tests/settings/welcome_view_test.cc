#include "ui/views/welcome_view.h"

#include <gtest/gtest.h>

#include <QAccessible>

#include "ui/model/tests/model_harness.h"
#include "ui/views/agent_connections.h"
#include "ui/views/history_mode_section.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::Harness;

TEST(Welcome, ContentAndTheOpenButton) {
  Harness h;
  int opened = 0;
  Welcome welcome(h.model, [&] { ++opened; });
  EXPECT_EQ(welcome.description()->font().pixelSize(), 14);
  EXPECT_EQ(welcome.history_mode()->heading()->text(), "Choose where your chats live");
  EXPECT_EQ(welcome.history_mode()->heading()->font().pixelSize(), 16);
  EXPECT_FALSE(welcome.history_mode()->space_button()->isVisibleTo(welcome.history_mode()));
  welcome.open_button()->click();
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(h.take().empty());
}

TEST(Welcome, ControlsWorkAsInTheSettings) {
  Harness h([](boost::json::object& o) { o["mcp"] = boost::json::parse(R"({"codex":"missing","claude_code":"installed"})"); });
  Welcome welcome(h.model, [] {});
  welcome.connections()->row(McpHost::codex)->button()->click();
  EXPECT_EQ(h.take(), testing::Lines{R"({"host":"codex","command":"install_mcp"})"});
  welcome.history_mode()->picker()->card(HistoryMode::cloud)->click();
  EXPECT_TRUE(welcome.history_mode()->choice().shows_sign_in());
  EXPECT_TRUE(h.take().empty());
}

// Every control Tab reaches in the window has a name a reader can say; the scrolling area around
// them is no stop of its own.
TEST(Welcome, EveryTabStopHasAName) {
  Harness h;
  Welcome welcome(h.model, [] {});
  welcome.show();
  int stops = 0;
  for (QWidget* widget : welcome.findChildren<QWidget*>()) {
    if (!widget->isVisible() || (widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus) continue;
    ++stops;
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name).isEmpty())
        << widget->metaObject()->className();
  }
  EXPECT_GE(stops, 3);
}

}  // namespace
}  // namespace norvane::ui
