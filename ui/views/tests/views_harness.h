#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

// Failures show texts as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

// Widgets need one QApplication for the whole test binary; it runs offscreen with a settings
// folder of its own, and is made before any test so CMake's test discovery needs no display.
namespace norvane::ui::testing {

class WidgetsApp : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    static int argc = 1;
    static char name[] = "norvane-ui-tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  QTemporaryDir config_;
  std::unique_ptr<QApplication> app_;
};
inline ::testing::Environment* const kWidgetsApp = ::testing::AddGlobalTestEnvironment(new WidgetsApp);

}  // namespace norvane::ui::testing
