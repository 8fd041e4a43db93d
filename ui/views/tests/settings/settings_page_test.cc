#include "ui/views/settings_page.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "ui/model/tests/model_harness.h"
#include "ui/views/copy_value_button.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::Harness;

TEST(SettingsPage, SignedOutHasNoAccountCard) {
  Harness h;
  SettingsPage page(h.model);
  EXPECT_EQ(page.shown_elements(),
            (QStringList{"history mode", "divider", "agent connections", "divider", "about"}));
}

TEST(SettingsPage, SignedInAddsTheAccountCardAndADivider) {
  Harness h([](boost::json::object& o) {
    o["session"] = boost::json::parse(R"({"status":"signed_in","account":"ada","backup":"local"})");
  });
  SettingsPage page(h.model);
  EXPECT_EQ(page.shown_elements(),
            (QStringList{"history mode", "divider", "agent connections", "divider", "account", "divider", "about"}));
  h.publish({});
  EXPECT_FALSE(page.account_card()->isVisibleTo(&page));
}

TEST(SettingsPage, UpdateButtonOnlyWhenACheckCanStart) {
  struct Case {
    const char* lifecycle;
    const char* updater;
    bool shown;
    bool enabled;
  };
  const Case cases[] = {
      {"regular", R"({"available":false,"request_id":0,"completed_id":0})", false, true},
      {"regular", R"({"available":true,"request_id":2,"completed_id":1})", false, true},
      {"regular", R"({"available":true,"request_id":2,"completed_id":2})", true, true},
      {"starting", R"({"available":true,"request_id":0,"completed_id":0})", true, false},
      {"quitting", R"({"available":true,"request_id":0,"completed_id":0})", true, false},
  };
  for (const Case& c : cases) {
    Harness h([&](boost::json::object& o) {
      o["lifecycle"] = c.lifecycle;
      o["updater"] = boost::json::parse(c.updater);
    });
    SettingsPage page(h.model);
    EXPECT_EQ(page.update_button()->isVisibleTo(&page), c.shown) << c.updater << c.lifecycle;
    EXPECT_EQ(page.update_button()->isEnabled(), c.enabled) << c.lifecycle;
    if (c.shown && c.enabled) {
      page.update_button()->click();
      EXPECT_EQ(h.take(), testing::Lines{R"({"command":"check_for_updates"})"});
    }
  }
}

TEST(SettingsPage, VersionLineAndCommitButton) {
  testing::Lines lines;
  SnapshotSource source;
  source.make_adapter().publish(testing::snapshot());
  const std::string commit = "0123456789abcdef0123456789abcdef01234567";
  AppModel model([&](const UiAction& a) { lines.push_back(a.encode()); }, AppBuild{"Development build", commit}, &source);
  SettingsPage page(model);
  EXPECT_EQ(page.version_label()->text(), "Version Development build");
  EXPECT_EQ(page.commit_button()->text(), "Copy commit · 01234567");
  page.commit_button()->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(commit));
  ASSERT_EQ(lines.size(), 1u);

  AppModel no_commit([](const UiAction&) {}, AppBuild{"1.0", ""}, &source);
  SettingsPage bare(no_commit);
  EXPECT_FALSE(bare.commit_button()->isVisibleTo(&bare));
}

}  // namespace
}  // namespace norvane::ui
