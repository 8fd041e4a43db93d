#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "ui/shell/tray_panel.h"

namespace norvane::ui {

class AppModel;
class TrayIconAnimator;

// The interface's item in the desktop's tray. Its image and tooltip follow the model's snapshot
// and the animator's frame; a click opens or closes the panel at the pointer (trays here report
// no place of their own); its menu opens the panel or quits, for hosts that only show menus.
// Where the desktop has no tray yet, it looks again every 2 seconds.
class TrayItem : public QObject {
  Q_OBJECT

 public:
  static constexpr int kTrayPollInterval = 2000;  // milliseconds

  TrayItem(AppModel& model, TrayIconAnimator& animator, std::function<void()> on_appear,
           QObject* parent = nullptr);
  ~TrayItem() override;

  // Shows the item as soon as the desktop has a tray.
  void start();
  bool appeared() const { return appeared_; }

  QSystemTrayIcon& icon() { return icon_; }
  QMenu& menu() { return menu_; }
  QAction* open_action() const { return open_; }
  QAction* quit_action() const { return quit_; }
  // Once opened.
  TrayPanel* panel() const { return panel_; }

  void toggle_panel();
  void open_panel();

 private:
  void look_for_tray();
  void redraw();
  QRect anchor() const;

  AppModel& model_;
  TrayIconAnimator& animator_;
  std::function<void()> on_appear_;
  // Before the icon, which refers to it until its own end.
  QMenu menu_;
  QSystemTrayIcon icon_;
  QAction* open_;
  QAction* quit_;
  QTimer poll_;
  QPointer<TrayPanel> panel_;
  bool appeared_ = false;
  // What the icon shows now, to leave it alone when a change does not touch it.
  std::optional<std::pair<int, int>> shown_;
};

}  // namespace norvane::ui
