#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "ui/shell/launch_arguments.h"
#include "ui/shell/login_item.h"
#include "ui/shell/service_connection.h"
#include "ui/shell/service_window.h"
#include "ui/updates/update_controller.h"
#include "ui/shell/startup_probe.h"
#include "ui/shell/tray_icon_animator.h"
#include "ui/shell/tray_item.h"

namespace norvane::ui {

// The running interface: the service link, the windows it opens, and the end of the program,
// which always waits for the service to close the input (a termination request only asks the
// service to quit).
class InterfaceApp : public QObject {
  Q_OBJECT

 public:
  InterfaceApp(const LaunchArguments& arguments, AppBuild build, int input_fd, int output_fd,
               QObject* parent = nullptr);
  ~InterfaceApp() override;

  void start();
  ServiceConnection& connection() { return connection_; }
  AppModel& model() { return connection_.model(); }
  // Asked by the system (a signal): ends at once when the service has stopped, else sends
  // `quit` and waits for the end of input.
  void request_termination();

  // The development or welcome window, once opened; at most one per process.
  ServiceWindow* window() const { return window_; }
  TrayItem& tray() { return tray_; }
  TrayIconAnimator& tray_animator() { return tray_animator_; }
  // The panel's own window where the desktop has no tray.
  ServiceWindow* panel_window() const { return panel_window_; }
  QMessageBox* alert() const { return alert_; }

 signals:
  // The program should end with this status.
  void finished(int status);

 private:
  void present();
  void open_window(bool welcome);
  void open_panel_window();
  void lost(const QString& reason);
  void service_did_stop();
  // The tray item has been shown: the animation may run, and the probe is written once.
  void status_item_did_appear();

  LaunchArguments arguments_;
  ServiceConnection connection_;
  LoginItemRegistration login_item_;
  UpdateController updates_;
  TrayIconAnimator tray_animator_;
  std::optional<StartupProbe> startup_probe_;
  // After the model and the animator, which it reads until its end.
  TrayItem tray_;
  bool waiting_for_service_ = false;
  bool opened_window_ = false;
  bool decided_welcome_ = false;
  bool opened_panel_window_ = false;
  QPointer<ServiceWindow> window_;
  QPointer<ServiceWindow> panel_window_;
  QPointer<QMessageBox> alert_;
};

}  // namespace norvane::ui
