#include "ui/shell/tests/tray/private_desktop.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QDeadlineTimer>
#include <QStandardPaths>

namespace norvane::ui::testing {
namespace {

QString g_display;
QString g_bus_address;
QString g_missing;

// A server that is killed when the test binary ends, however it ends.
std::unique_ptr<QProcess> start_server(const QString& program, const QStringList& arguments) {
  auto process = std::make_unique<QProcess>();
  process->setProgram(program);
  process->setArguments(arguments);
  process->setStandardErrorFile(QProcess::nullDevice());
  process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process->start();
  return process;
}

// The first line the server writes on its output: the display number or the bus address.
QString first_line(QProcess& process) {
  QByteArray line;
  const QDeadlineTimer deadline(10'000);
  while (!line.contains('\n') && !deadline.hasExpired()) {
    if (!process.waitForReadyRead(int(deadline.remainingTime()))) break;
    line += process.readAllStandardOutput();
  }
  return line.contains('\n') ? QString::fromUtf8(line.left(line.indexOf('\n'))).trimmed() : QString();
}

void stop(std::unique_ptr<QProcess>& process) {
  if (!process) return;
  process->kill();
  process->waitForFinished(5'000);
  process.reset();
}

}  // namespace

bool PrivateDesktop::start_servers() {
  const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
  const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
  if (xvfb.isEmpty() || dbus.isEmpty()) {
    g_missing = xvfb.isEmpty() ? QStringLiteral("Xvfb is not installed") : QStringLiteral("dbus-daemon is not installed");
    return false;
  }
  // -displayfd picks a free display and tells us which.
  x_server_ = start_server(xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
  const QString number = first_line(*x_server_);
  bus_ = start_server(dbus, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
  g_bus_address = first_line(*bus_);
  if (number.isEmpty() || g_bus_address.isEmpty()) {
    ADD_FAILURE() << "the private X server or session bus did not start";
    g_bus_address.clear();
    return false;
  }
  g_display = ':' + number;
  return true;
}

void PrivateDesktop::SetUp() {
  const bool desktop = start_servers();
  if (desktop) {
    qputenv("DISPLAY", g_display.toUtf8());
    qputenv("DBUS_SESSION_BUS_ADDRESS", g_bus_address.toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
  } else {
    // Never the user's own session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
  static int argc = 1;
  static char name[] = "norvane-ui-tray-tests";
  static char* argv[] = {name, nullptr};
  app_ = std::make_unique<QApplication>(argc, argv);
}

void PrivateDesktop::TearDown() {
  app_.reset();
  stop(bus_);
  stop(x_server_);
}

bool PrivateDesktop::available() { return !g_display.isEmpty() && !g_bus_address.isEmpty(); }
QString PrivateDesktop::missing() { return g_missing; }
QString PrivateDesktop::display() { return g_display; }
QString PrivateDesktop::bus_address() { return g_bus_address; }

QProcessEnvironment PrivateDesktop::environment(const QString& config) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), g_display);
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), g_bus_address);
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
  return environment;
}

namespace {
::testing::Environment* const kPrivateDesktop = ::testing::AddGlobalTestEnvironment(new PrivateDesktop);
}  // namespace

}  // namespace norvane::ui::testing
