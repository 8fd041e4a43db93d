#include "ui/shell/tray_panel.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "ui/shell/service_window.h"
#include "ui/views/panel.h"

namespace norvane::ui {
namespace {

constexpr int kGap = 4;
constexpr QSize kPanelSize(420, 520);

int clamp_into(int position, int length, int start, int extent) {
  return std::clamp(position, start, std::max(start, start + extent - length));
}

}  // namespace

QPoint tray_panel_position(const QRect& anchor, QSize panel, const QRect& available) {
  const bool below = anchor.center().y() < available.center().y();
  const int x = anchor.center().x() - panel.width() / 2;
  const int y = below ? anchor.bottom() + 1 + kGap : anchor.top() - kGap - panel.height();
  return {clamp_into(x, panel.width(), available.left(), available.width()),
          clamp_into(y, panel.height(), available.top(), available.height())};
}

TrayPanel::TrayPanel(AppModel& model) : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint) {
  setWindowTitle(QStringLiteral("Norvane"));
  panel_ = static_cast<Panel*>(fill_service_window(*this, model, kPanelSize, [&model](QWidget* parent) {
    return new Panel(model, false, parent);
  }));
  panel_->set_dismiss([this] { hide(); });
}

void TrayPanel::open_at(const QRect& anchor) {
  anchor_ = anchor;
  adjustSize();
  place();
  show();
  raise();
  activateWindow();
}

void TrayPanel::place() {
  QScreen* screen = QGuiApplication::screenAt(anchor_.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  move(tray_panel_position(anchor_, size(), screen->availableGeometry()));
}

void TrayPanel::changeEvent(QEvent* event) {
  // A click anywhere else puts the panel away, as a menu-bar panel does.
  if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) hide();
  QWidget::changeEvent(event);
}

void TrayPanel::resizeEvent(QResizeEvent* event) {
  // The panel grows on the pages below the overview; keep it where the user can see all of it.
  if (isVisible()) place();
  QWidget::resizeEvent(event);
}

}  // namespace norvane::ui
