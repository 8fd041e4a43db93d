#include "ui/shell/interface_app.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include "ui/records/tests/snapshot_fixture.h"
#include "ui/shell/tests/pipe.h"
#include "ui/shell/welcome_state.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::Pipe;

void forget_welcome() {
  QSettings settings(QStringLiteral("Norvane"), QStringLiteral("norvane-ui"));
  settings.remove(QStringLiteral("welcomeShownV1"));
  settings.sync();
}

std::optional<bool> welcome_flag() {
  QSettings settings(QStringLiteral("Norvane"), QStringLiteral("norvane-ui"));
  if (!settings.contains(QStringLiteral("welcomeShownV1"))) return std::nullopt;
  return settings.value(QStringLiteral("welcomeShownV1")).toBool();
}

struct Running {
  Pipe input, output;
  InterfaceApp app;
  QSignalSpy finished{&app, &InterfaceApp::finished};
  QSignalSpy published{&app.connection(), &ServiceConnection::snapshotPublished};
  explicit Running(bool show_window)
      : app(LaunchArguments{show_window, false, std::string(40, 'a'), std::nullopt}, AppBuild{"Development build", "a"},
            input.read_end, output.write_end) {
    app.start();
  }
  void send(const std::function<void(boost::json::object&)>& edit = {}) {
    input.write(testing::snapshot_line(edit) + "\n");
    const auto before = published.size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return published.size() > before; }));
  }
};

TEST(WelcomeState, ClaimsOnce) {
  forget_welcome();
  EXPECT_TRUE(claim_installed_app());
  EXPECT_EQ(welcome_flag(), true);
  EXPECT_FALSE(claim_installed_app());
}

TEST(InterfaceApp, WelcomeOpensOnFirstRegularSnapshotOnly) {
  forget_welcome();
  {
    Running run(false);
    run.send([](boost::json::object& o) { o["lifecycle"] = "starting"; });
    EXPECT_EQ(run.app.window(), nullptr);
    EXPECT_EQ(welcome_flag(), std::nullopt);
    run.send();
    ASSERT_NE(run.app.window(), nullptr);
    EXPECT_EQ(run.app.window()->windowTitle(), "Welcome to Norvane");
    EXPECT_EQ(run.app.window()->size(), QSize(420, 660));
    EXPECT_EQ(welcome_flag(), true);
    run.app.window()->close();
    run.send([](boost::json::object& o) { o["revision"] = 4; });
    QCoreApplication::processEvents();
    EXPECT_EQ(run.app.window(), nullptr);
  }
  Running second(false);
  second.send();
  EXPECT_EQ(second.app.window(), nullptr);
}

TEST(InterfaceApp, DevelopmentWindowOnFirstLineLeavesTheWelcomeAlone) {
  forget_welcome();
  Running run(true);
  run.send([](boost::json::object& o) { o["lifecycle"] = "starting"; });
  ASSERT_NE(run.app.window(), nullptr);
  EXPECT_EQ(run.app.window()->windowTitle(), "Norvane \u2014 Development");
  EXPECT_EQ(run.app.window()->size(), QSize(420, 520));
  run.send();
  EXPECT_EQ(welcome_flag(), std::nullopt);
  EXPECT_EQ(run.app.panel_window(), nullptr);
}

TEST(InterfaceApp, WithoutATrayThePanelWindowMinimisesOnClose) {
  Running run(false);
  run.send();
  ServiceWindow* window = run.app.panel_window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Norvane");
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isMinimized());
}

TEST(InterfaceApp, QuitShortcutAsksTheService) {
  Running run(true);
  run.send();
  QApplication::setActiveWindow(run.app.window());
  ASSERT_TRUE(QTest::qWaitForWindowActive(run.app.window()));
  QTest::keyClick(run.app.window(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(run.output.read_now(), "{\"command\":\"quit\"}\n");
  EXPECT_TRUE(run.finished.isEmpty());
}

TEST(InterfaceApp, AlertThenOneQuitThenEndOfInput) {
  Running run(false);
  run.send();
  run.input.write("{\"lifecycle\":\"regular\"}\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return run.app.alert() != nullptr; }));
  QMessageBox* alert = run.app.alert();
  EXPECT_EQ(alert->text(), "Norvane lost its service connection");
  auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
  ASSERT_NE(informative, nullptr);
  EXPECT_EQ(informative->textFormat(), Qt::PlainText);
  QTest::keyClick(alert, Qt::Key_Return);
  EXPECT_EQ(run.output.read_now(), "{\"command\":\"quit\"}\n");
  EXPECT_TRUE(run.finished.isEmpty());
  run.input.close_write();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !run.finished.isEmpty(); }));
  EXPECT_EQ(run.finished.at(0).at(0).toInt(), 0);
  EXPECT_EQ(run.output.read_now(), "");
}

TEST(InterfaceApp, TerminationWaitsForTheService) {
  Running run(false);
  run.send();
  run.app.request_termination();
  EXPECT_EQ(run.output.read_now(), "{\"command\":\"quit\"}\n");
  EXPECT_TRUE(run.finished.isEmpty());
  run.input.close_write();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !run.finished.isEmpty(); }));
  EXPECT_EQ(run.finished.at(0).at(0).toInt(), 0);
}

TEST(InterfaceApp, AnUpdateRequestIsAnsweredAndNothingIsSentUnprompted) {
  if (application_bundle().contains(kFeedUrlKey)) GTEST_SKIP() << "this build names an update feed";
  Running run(true);
  run.send([](boost::json::object& o) {
    o["updater"] = boost::json::object{{"available", false}, {"request_id", 1}, {"completed_id", 0}};
  });
  // No update framework in this build: the request is closed as unavailable.
  EXPECT_EQ(run.output.read_now(), UiAction::updater_status(false, 1).encode() + "\n");
  run.send([](boost::json::object& o) {
    o["updater"] = boost::json::object{{"available", false}, {"request_id", 1}, {"completed_id", 1}};
  });
  EXPECT_EQ(run.output.read_now(), "");
}

}  // namespace
}  // namespace norvane::ui
