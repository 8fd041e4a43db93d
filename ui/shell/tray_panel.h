#pragma once

#include <QRect>
#include <QWidget>

namespace norvane::ui {

class AppModel;
class Panel;

// Where the tray's panel goes: centred on the place the user clicked, below it when that place
// is in the upper half of the screen and above it otherwise, and always inside the free area.
QPoint tray_panel_position(const QRect& anchor, QSize panel, const QRect& available);

// The panel as the tray opens it: a frameless window beside the tray item. It hides again when
// it loses activation, on Escape at the top page, and when opened a second time.
class TrayPanel : public QWidget {
 public:
  explicit TrayPanel(AppModel& model);

  Panel* panel() const { return panel_; }
  // Places the panel beside `anchor` (in global coordinates), shows it in front and activates it.
  void open_at(const QRect& anchor);

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();

  Panel* panel_;
  QRect anchor_;
};

}  // namespace norvane::ui
