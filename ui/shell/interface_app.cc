#include "ui/shell/interface_app.h"

#include <QFile>
#include <QLabel>
#include <QTimer>

#include "ui/shell/tray_icon.h"
#include "ui/shell/welcome_state.h"
#include "ui/views/lifecycle_gate.h"
#include "ui/views/panel.h"
#include "ui/views/welcome_view.h"

namespace norvane::ui {

InterfaceApp::InterfaceApp(const LaunchArguments& arguments, AppBuild build, int input_fd, int output_fd,
                           QObject* parent)
    : QObject(parent),
      arguments_(arguments),
      connection_(input_fd, output_fd, std::move(build)),
      login_item_(connection_.model(), LoginItem::for_this_program()),
      updates_(application_bundle(), [this](const UiAction& action) { connection_.send(action); }),
      tray_animator_(tray::presentation(connection_.model().state()).is_animated()),
      tray_(connection_.model(), tray_animator_, [this] { status_item_did_appear(); }) {
  if (arguments_.startup_probe) {
    startup_probe_.emplace(QFile::decodeName(QByteArray::fromStdString(*arguments_.startup_probe)));
  }
  // The update hand-shake sees each snapshot before the windows do.
  connect(&connection_, &ServiceConnection::snapshotPublished, this, [this] { updates_.apply(model().state()); });
  connect(&connection_, &ServiceConnection::snapshotPublished, this, &InterfaceApp::present);
  connect(&connection_, &ServiceConnection::snapshotPublished, this, [this] { login_item_.snapshot_applied(); });
  connect(&connection_, &ServiceConnection::inputEnded, this, &InterfaceApp::service_did_stop);
  connect(&connection_, &ServiceConnection::disconnected, this, &InterfaceApp::lost);
  // The `quit` after an alert could not be written either: nothing will ever close our input.
  connect(&connection_, &ServiceConnection::outputLost, this, [this] { emit finished(1); });
}

InterfaceApp::~InterfaceApp() {
  delete alert_;
  delete window_;
  delete panel_window_;
}

void InterfaceApp::start() {
  connection_.start();
  tray_.start();
  // Before the first regular snapshot this only marks the registration as wanted.
  if (arguments_.register_login) QTimer::singleShot(0, this, [this] { login_item_.request(); });
}

void InterfaceApp::request_termination() {
  if (connection_.service_stopped()) {
    emit finished(0);
    return;
  }
  waiting_for_service_ = true;
  model().quit();
}

void InterfaceApp::service_did_stop() {
  // Whether or not a termination was waiting, the end of input ends the program now.
  emit finished(0);
}

void InterfaceApp::status_item_did_appear() {
  if (!tray_animator_.status_item_appeared()) {
    tray_animator_.mark_status_item_appeared();
    tray_animator_.start_if_ready();
  }
  if (startup_probe_) startup_probe_->record();
}

void InterfaceApp::present() {
  tray_animator_.set_animating(tray::presentation(model().state()).is_animated());
  if (!opened_panel_window_ && !arguments_.show_window && model().lifecycle() == Lifecycle::regular &&
      !tray_.appeared()) {
    open_panel_window();
  }
  if (opened_window_) return;
  if (arguments_.show_window) return open_window(false);
  if (model().lifecycle() != Lifecycle::regular || decided_welcome_) return;
  decided_welcome_ = true;
  if (claim_installed_app()) open_window(true);
}

void InterfaceApp::open_window(bool welcome) {
  opened_window_ = true;
  AppModel& model = this->model();
  if (welcome) {
    window_ = new ServiceWindow(model, QStringLiteral("Welcome to Norvane"), QSize(420, 660),
                                ServiceWindow::Close::closes, [this, &model](QWidget* parent) {
                                  return new LifecycleGate(model, [this, &model](QWidget* gate) {
                                    return make_welcome_view(model, [this] { if (window_) window_->close(); }, gate);
                                  }, parent);
                                });
  } else {
    window_ = new ServiceWindow(model, QStringLiteral("Norvane \u2014 Development"), QSize(420, 520),
                                ServiceWindow::Close::closes,
                                [&model](QWidget* parent) { return new Panel(model, false, parent); });
  }
  window_->setAttribute(Qt::WA_DeleteOnClose);
  if (auto* panel = dynamic_cast<Panel*>(window_->content())) {
    panel->set_dismiss([window = window_] { if (window) window->close(); });
  }
  window_->present();
}

void InterfaceApp::open_panel_window() {
  opened_panel_window_ = true;
  AppModel& model = this->model();
  panel_window_ = new ServiceWindow(model, QStringLiteral("Norvane"), QSize(420, 520), ServiceWindow::Close::minimises,
                                    [&model](QWidget* parent) { return new Panel(model, false, parent); });
  if (auto* panel = dynamic_cast<Panel*>(panel_window_->content())) {
    panel->set_dismiss([window = panel_window_] { if (window) window->showMinimized(); });
  }
  panel_window_->present();
}

void InterfaceApp::lost(const QString& reason) {
  alert_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Norvane"),
                           QStringLiteral("Norvane lost its service connection"), QMessageBox::Ok);
  alert_->setTextFormat(Qt::PlainText);
  alert_->setInformativeText(reason);
  // The reason quotes outside input; the informative label would otherwise guess at markup.
  if (auto* label = alert_->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    label->setTextFormat(Qt::PlainText);
  }
  alert_->setAttribute(Qt::WA_DeleteOnClose);
  connect(alert_, &QMessageBox::finished, this, [this] { request_termination(); });
  alert_->open();
}

}  // namespace norvane::ui
