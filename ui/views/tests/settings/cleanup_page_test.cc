#include "ui/views/cleanup_page.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "ui/model/tests/model_harness.h"
#include "ui/views/chat_list.h"
#include "ui/views/cleanup_progress.h"
#include "ui/views/page_controls.h"
#include "ui/views/panel.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::Harness;
using Face = CleanupPage::Face;

// Signed in with the online backup, so a cleanup may start.
testing::Edit cloud(const char* cleanup, testing::Edit more = {}) {
  return [cleanup, more](boost::json::object& o) {
    o["session"] = boost::json::parse(R"({"status":"signed_in","account":"ada","backup":"cloud"})");
    o["cleanup"] = boost::json::parse(cleanup);
    if (more) more(o);
  };
}

constexpr const char* kReady = R"({"kind":"ready","files":1234,"bytes":12300000})";

TEST(CleanupPage, EachStateHasItsFace) {
  struct Case {
    const char* cleanup;
    bool confirmation;
    Face face;
    QStringList texts;
  };
  const Case cases[] = {
      {R"({"kind":"checking"})", false, Face::skeleton, {"Checking local chat files"}},
      {R"({"kind":"removing","files":12500,"bytes":1000})", false, Face::progress,
       {"Freeing 1 KB", "Removing 12,500 local chat files", "Online copies stay"}},
      {R"({"kind":"ready","files":0,"bytes":0})", true, Face::nothing,
       {"Nothing to remove", "Recent, active, and unbacked-up chats stay on this computer."}},
      {kReady, false, Face::review, {"Free 12.3 MB", "1,234 local chat files", "KEEP ON THIS COMPUTER", "Page 1 of 1"}},
      {kReady, true, Face::confirmation, {"Remove 1,234 chat files?", "Free 12.3 MB on this computer", "Online copies stay"}},
      {R"({"kind":"completed","files":3,"bytes":2000})", false, Face::completed,
       {"Freed 2 KB", "Removed 3 local chat files.", "Online copies stay"}},
      {R"({"kind":"failed","error":"line one\nline two"})", false, Face::failed, {"Couldn’t free space", "line one\nline two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cleanup);
    Harness h(cloud(c.cleanup));
    h.model.set_confirmation(c.confirmation);
    CleanupPage page(h.model);
    EXPECT_EQ(page.face(), c.face);
    EXPECT_EQ(page.texts(), c.texts);
  }
}

TEST(CleanupPage, RemovalProgressReadsAsOneElement) {
  CleanupRemovalProgress progress;
  progress.set(12500, "1.2 GB");
  EXPECT_EQ(progress.accessibleName(), "Freeing 1.2 GB. Removing 12,500 local chat files. Online copies stay.");
  EXPECT_EQ(CleanupReviewSkeleton().accessibleName(), "Checking local chat files. Preparing a review of backed-up chats.");
}

TEST(CleanupPage, TenIdenticalIdleSnapshotsAskForOnePreview) {
  Harness h(cloud(R"({"kind":"idle"})"));
  h.model.set_page(Page::cleanup);
  Panel panel(h.model, false);
  panel.show();
  for (int i = 0; i < 10; ++i) {
    h.publish(cloud(R"({"kind":"idle"})"));
    panel.refresh();
  }
  testing::Lines previews;
  for (const std::string& line : h.take()) {
    if (line.find("cleanup_preview") != std::string::npos) previews.push_back(line);
  }
  EXPECT_EQ(previews, testing::Lines{R"({"scope":"thirty_days","command":"cleanup_preview"})"});

  // Coming back to idle while shown asks again, once.
  h.publish(cloud(R"({"kind":"checking"})"));
  panel.refresh();
  h.publish(cloud(R"({"kind":"idle"})"));
  panel.refresh();
  h.publish(cloud(R"({"kind":"idle"})"));
  panel.refresh();
  EXPECT_EQ(h.take(), testing::Lines{R"({"scope":"thirty_days","command":"cleanup_preview"})"});
}

// "Free up space" asks for one preview: the page, coming on screen idle before the service has
// answered, does not ask for a second, which the service would refuse as a cleanup already
// running (the user saw "Norvane had an error."). Once it has answered, opening again asks again.
TEST(CleanupPage, OpeningThePageAsksForOnePreview) {
  Harness h(cloud(R"({"kind":"idle"})"));
  h.model.set_page(Page::settings);
  Panel panel(h.model, false);
  panel.show();
  auto previews = [&] {
    int count = 0;
    for (const std::string& line : h.take()) count += line.find("cleanup_preview") != std::string::npos;
    return count;
  };
  struct Answer {
    const char* name;
    testing::Edit edit;
  };
  const Answer answers[] = {
      {"admitted", cloud(R"({"kind":"checking"})", [](boost::json::object& o) { o["activities"].as_object()["cleanup"] = "cleaning_up"; })},
      {"refused", cloud(R"({"kind":"idle"})", [](boost::json::object& o) {
         o["notifications"] = boost::json::parse(
             R"([{"id":7,"kind":{"kind":"action_failed","diagnostic":"Cleanup is already in progress"},"published_at":1}])");
       })},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.name);
    h.model.open_cleanup();
    // An update the service sent before it read the request changes nothing.
    h.publish(cloud(R"({"kind":"idle"})"));
    QCoreApplication::processEvents();
    panel.refresh();
    EXPECT_EQ(previews(), 1);
    h.publish(answer.edit);
    panel.refresh();
    h.model.set_page(Page::settings);
    panel.refresh();
    h.publish(cloud(R"({"kind":"idle"})"));
    panel.refresh();
    EXPECT_EQ(previews(), 0);
  }
  // A scope the user chooses is always asked for.
  h.model.open_cleanup();
  panel.refresh();
  h.model.set_cleanup_scope(CleanupScope::ninety_days);
  EXPECT_EQ(previews(), 2);
}

TEST(CleanupPage, IdleThatCannotStartKeepsThePlaceholderAndSendsNothing) {
  Harness h([](boost::json::object& o) { o["cleanup"] = boost::json::parse(R"({"kind":"idle"})"); });
  CleanupPage page(h.model);
  page.show();
  EXPECT_EQ(page.face(), Face::skeleton);
  EXPECT_TRUE(h.take().empty());
}

TEST(CleanupPage, ReviewControlsSendTheirRequests) {
  Harness h(cloud(kReady, [](boost::json::object& o) {
    o["cleanup_chats"] = boost::json::array{testing::chat_json()};
    o["cleanup_page"] = boost::json::parse(
        R"({"number":0,"size":0,"total":3,"loading":false,"request_id":0,"query":"","filter":"all"})");
  }));
  CleanupPage page(h.model);
  EXPECT_EQ(page.page_controls()->label(), "Page 1 of 3");  // a size of 0 counts as 1
  QTest::keyClicks(page.search_field(), "abc");
  EXPECT_EQ(h.take(), (testing::Lines{R"({"number":0,"query":"a","command":"cleanup_page"})",
                                      R"({"number":0,"query":"ab","command":"cleanup_page"})",
                                      R"({"number":0,"query":"abc","command":"cleanup_page"})"}));
  page.scope_button(CleanupScope::ninety_days)->click();
  EXPECT_EQ(h.take(), testing::Lines{R"({"scope":"ninety_days","command":"cleanup_preview"})"});
  EXPECT_TRUE(page.scope_button(CleanupScope::ninety_days)->isChecked());
  ASSERT_EQ(page.chat_list()->rows().size(), 1u);
  page.continue_button()->click();
  EXPECT_EQ(page.face(), Face::confirmation);
  page.cancel_button()->click();
  EXPECT_EQ(page.face(), Face::review);
  EXPECT_TRUE(h.take().empty());
}

TEST(CleanupPage, ScopeChoiceThatCannotStartKeepsTheStoredScope) {
  Harness h(cloud(kReady, [](boost::json::object& o) { o["activities"].as_object()["cleanup"] = "cleaning_up"; }));
  CleanupPage page(h.model);
  page.scope_button(CleanupScope::all)->click();
  EXPECT_TRUE(page.scope_button(CleanupScope::thirty_days)->isChecked());
  EXPECT_TRUE(h.take().empty());
}

TEST(CleanupPage, RemoveOnlyWhenACleanupMayStart) {
  Harness h(cloud(kReady, [](boost::json::object& o) { o["activities"].as_object()["cleanup"] = "cleaning_up"; }));
  h.model.set_confirmation(true);
  CleanupPage page(h.model);
  page.remove_button()->click();
  EXPECT_TRUE(h.take().empty());
  EXPECT_EQ(page.face(), Face::confirmation);
  h.publish(cloud(kReady));
  page.remove_button()->click();
  EXPECT_EQ(h.take(), testing::Lines{R"({"command":"cleanup"})"});
  EXPECT_EQ(page.face(), Face::review);
}

}  // namespace
}  // namespace norvane::ui
