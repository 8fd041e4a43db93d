// The real program, spawned as the service spawns it, fed with the service's own snapshot writer.
#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "desktop-common/store/app_snapshot.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

namespace d = desktop;

const QString kCommit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

std::string line(d::Lifecycle lifecycle) {
  d::AppSnapshot snapshot = d::AppSnapshot::initial();
  snapshot.lifecycle = lifecycle;
  snapshot.revision = 1;
  auto written = d::write_snapshot(snapshot);
  EXPECT_TRUE(written.ok());
  return (written.ok() ? *written : std::string()) + "\n";
}

class Program {
 public:
  explicit Program(QStringList arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(environment);
    process_.start(QStringLiteral(NORVANE_BIN_DIR "/norvane-ui"), arguments);
    EXPECT_TRUE(process_.waitForStarted());
  }
  static QStringList service(QStringList extra = {}) {
    return QStringList{QStringLiteral("--service"), QStringLiteral("--build-commit"), kCommit} + extra;
  }
  void send(const std::string& bytes) { process_.write(bytes.data(), qint64(bytes.size())); process_.waitForBytesWritten(); }
  // The end of input: the service's way of ending the interface.
  int close_and_wait() {
    process_.closeWriteChannel();
    EXPECT_TRUE(process_.waitForFinished(30'000));
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  QString settings_file() const { return config_.path() + QStringLiteral("/Norvane/norvane-ui.conf"); }
  bool welcome_claimed() const { return QSettings(settings_file(), QSettings::IniFormat).value("welcomeShownV1").toBool(); }
  bool wait_for_welcome_claim() {
    return QTest::qWaitFor([&] { return welcome_claimed(); }, 30'000);
  }
  QProcess& process() { return process_; }
  const QTemporaryDir& config() const { return config_; }

 private:
  QTemporaryDir config_;
  QProcess process_;
};

TEST(NorvaneUi, RefusedLaunchPrintsOneLineAndExits64) {
  for (const QStringList& arguments : {QStringList{}, QStringList{"--service"}, Program::service({"--nope"})}) {
    Program program(arguments);
    EXPECT_EQ(program.close_and_wait(), 64);
    EXPECT_EQ(program.process().readAllStandardError(), "This interface is started by the Norvane service.\n");
    EXPECT_EQ(program.process().readAllStandardOutput(), "");
  }
}

TEST(NorvaneUi, ImmediateEndOfInputExitsCleanlyAndSilently) {
  Program program(Program::service());
  EXPECT_EQ(program.close_and_wait(), 0);
  EXPECT_EQ(program.process().readAllStandardOutput(), "");
  EXPECT_EQ(program.process().readAllStandardError(), "");
}

TEST(NorvaneUi, WelcomeIsClaimedOncePerSettingsFolder) {
  Program program(Program::service());
  program.send(line(d::Lifecycle::starting) + line(d::Lifecycle::regular));
  EXPECT_TRUE(program.wait_for_welcome_claim());
  EXPECT_EQ(program.close_and_wait(), 0);

  Program development(Program::service({"--show-window"}));
  development.send(line(d::Lifecycle::regular));
  EXPECT_EQ(development.close_and_wait(), 0);
  EXPECT_FALSE(QFile::exists(development.settings_file()));
}

TEST(NorvaneUi, TerminationSignalSendsQuitAndWaitsForEndOfInput) {
  Program program(Program::service());
  program.send(line(d::Lifecycle::regular));
  // The claim shows the program has read a line, so its handlers are in place.
  ASSERT_TRUE(program.wait_for_welcome_claim());
  ::kill(static_cast<pid_t>(program.process().processId()), SIGTERM);
  ASSERT_TRUE(program.process().waitForReadyRead(30'000));
  EXPECT_EQ(program.process().readAllStandardOutput(), "{\"command\":\"quit\"}\n");
  EXPECT_EQ(program.process().state(), QProcess::Running);
  EXPECT_EQ(program.close_and_wait(), 0);
}

TEST(NorvaneUi, BadLineKeepsTheProgramUntilInputEnds) {
  Program program(Program::service());
  program.send(line(d::Lifecycle::regular));
  ASSERT_TRUE(program.wait_for_welcome_claim());
  program.send("{\"lifecycle\":\"regular\"}\n");
  EXPECT_FALSE(program.process().waitForFinished(200));
  EXPECT_EQ(program.close_and_wait(), 0);
  EXPECT_EQ(program.process().readAllStandardOutput(), "");
}

}  // namespace
}  // namespace norvane::ui
