#include "ui/views/agent_connections.h"

#include <gtest/gtest.h>

#include "ui/model/tests/model_harness.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::Harness;

struct RowCase {
  const char* mcp;
  bool setup;
  const char* text;
  const char* button;  // empty: no button
  bool progress;
  bool check;
};

TEST(McpConnectionRow, EachStateShowsItsTextAndControl) {
  const RowCase cases[] = {
      {"installed", false, "Connected", "", false, true},
      {"missing", false, "Not connected", "Connect", false, false},
      {"installed_for_another_server", false, "Different endpoint configured", "Repair", false, false},
      {"host_unavailable", false, "Not installed on this computer", "", false, false},
      {"check_failed", false, "Couldn’t check connection", "Try again", false, false},
      {"missing", true, "Connecting…", "", true, false},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.text);
    Harness h([&](boost::json::object& o) {
      o["mcp"] = boost::json::object{{"codex", c.mcp}, {"claude_code", "installed"}};
      o["mcp_setup"] = boost::json::object{{"codex", c.setup}, {"claude_code", false}};
    });
    McpConnectionRow row(h.model, McpHost::codex);
    EXPECT_EQ(row.status_text(), QString::fromUtf8(c.text));
    EXPECT_EQ(row.button()->isVisibleTo(&row), *c.button != 0);
    if (*c.button) {
      EXPECT_EQ(row.button()->text(), QString::fromUtf8(c.button));
    }
    EXPECT_EQ(row.shows_progress(), c.progress);
    EXPECT_EQ(row.shows_check(), c.check);
  }
}

TEST(McpConnectionRow, BeforeTheFirstSnapshotBothRowsCheck) {
  Harness h;
  h.publish_initial();
  McpConnectionsCard card(h.model);
  for (McpHost host : kMcpHosts) {
    EXPECT_EQ(card.row(host)->status_text(), "Checking connection…");
    EXPECT_TRUE(card.row(host)->shows_progress());
    EXPECT_FALSE(card.row(host)->button()->isVisibleTo(card.row(host)));
  }
}

TEST(McpConnectionRow, ButtonSendsForItsHostAndIsDisabledOutsideRegular) {
  Harness h([](boost::json::object& o) {
    o["mcp"] = boost::json::object{{"codex", "missing"}, {"claude_code", "check_failed"}};
  });
  McpConnectionsCard card(h.model);
  card.row(McpHost::claude_code)->button()->click();
  card.row(McpHost::codex)->button()->click();
  EXPECT_EQ(h.take(), (testing::Lines{R"({"host":"claude_code","command":"install_mcp"})",
                                      R"({"host":"codex","command":"install_mcp"})"}));
  for (const char* lifecycle : {"starting", "quitting"}) {
    h.publish([&](boost::json::object& o) {
      o["lifecycle"] = lifecycle;
      o["mcp"] = boost::json::object{{"codex", "missing"}, {"claude_code", "check_failed"}};
    });
    EXPECT_FALSE(card.row(McpHost::codex)->button()->isEnabled()) << lifecycle;
    EXPECT_FALSE(card.row(McpHost::claude_code)->button()->isEnabled()) << lifecycle;
  }
}

TEST(McpConnectionsCard, CodexComesFirstWhateverTheStates) {
  Harness h([](boost::json::object& o) {
    o["mcp"] = boost::json::object{{"codex", "host_unavailable"}, {"claude_code", "missing"}};
  });
  McpConnectionsCard card(h.model);
  card.resize(380, 200);
  card.show();
  EXPECT_LT(card.row(McpHost::codex)->mapTo(&card, QPoint()).y(),
            card.row(McpHost::claude_code)->mapTo(&card, QPoint()).y());
}

}  // namespace
}  // namespace norvane::ui
