#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// The tray tests' desktop: a private X server and session bus of their own, started once for the
// test binary when the machine has Xvfb and dbus-daemon (the test binary's own widgets then run
// on that display too); otherwise the widgets run offscreen and the tests that need a desktop
// skip. Both servers die with the test binary, even when it crashes.
namespace norvane::ui::testing {

class PrivateDesktop : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  // Both servers are up.
  static bool available();
  // Why not, for the skip message.
  static QString missing();
  static QString display();
  static QString bus_address();
  // Our environment pointed at the private display and bus, with a settings folder of `config`.
  static QProcessEnvironment environment(const QString& config);

 private:
  bool start_servers();

  QTemporaryDir config_;
  std::unique_ptr<QProcess> x_server_;
  std::unique_ptr<QProcess> bus_;
  std::unique_ptr<QApplication> app_;
};

}  // namespace norvane::ui::testing
