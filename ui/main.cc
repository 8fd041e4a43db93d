// norvane-ui: the tray interface, started only by the service program over a pipe pair.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "norvane_ui_version.h"
#include "ui/shell/interface_app.h"
#include "ui/shell/launch_arguments.h"
#include "ui/shell/process_setup.h"

int main(int argc, char** argv) {
  using namespace norvane::ui;
  const auto arguments = LaunchArguments::parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!arguments) {
    std::fputs(kRefusedLaunch, stderr);
    return kRefusedLaunchStatus;
  }
  const int input = take_private_copy(STDIN_FILENO);
  const int output = take_private_copy(STDOUT_FILENO);
  drop_qt_messages();

  // Qt reads no option of ours; give it the program name only.
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  application.setQuitOnLastWindowClosed(false);
  // The name tray hosts show for the item.
  QCoreApplication::setApplicationName(QStringLiteral("Norvane"));
  TerminationSignals termination;
  InterfaceApp ui(*arguments, AppBuild{NORVANE_UI_VERSION, arguments->commit}, input, output);
  QObject::connect(&ui, &InterfaceApp::finished, &application, [](int status) { QCoreApplication::exit(status); });
  QObject::connect(&termination, &TerminationSignals::requested, &ui, &InterfaceApp::request_termination);
  ui.start();
  return application.exec();
}
