#include "ui/shell/tray_item.h"

#include <QCursor>

#include "ui/model/app_model.h"
#include "ui/shell/tray_icon.h"
#include "ui/shell/tray_icon_animator.h"
#include "ui/shell/tray_images.h"

namespace norvane::ui {

TrayItem::TrayItem(AppModel& model, TrayIconAnimator& animator, std::function<void()> on_appear, QObject* parent)
    : QObject(parent), model_(model), animator_(animator), on_appear_(std::move(on_appear)) {
  open_ = menu_.addAction(QStringLiteral("Open Norvane"));
  quit_ = menu_.addAction(QStringLiteral("Quit Norvane"));
  connect(open_, &QAction::triggered, this, &TrayItem::open_panel);
  // Asks the service to quit; the program ends when the service closes our input.
  connect(quit_, &QAction::triggered, this, [this] { model_.quit(); });
  icon_.setContextMenu(&menu_);
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) toggle_panel();
  });
  connect(&model_, &AppModel::snapshotChanged, this, &TrayItem::redraw);
  connect(&animator_, &TrayIconAnimator::frameChanged, this, &TrayItem::redraw);
  poll_.setInterval(kTrayPollInterval);
  connect(&poll_, &QTimer::timeout, this, &TrayItem::look_for_tray);
}

TrayItem::~TrayItem() { delete panel_; }

void TrayItem::start() {
  redraw();
  look_for_tray();
  if (!appeared_) poll_.start();
}

void TrayItem::look_for_tray() {
  if (appeared_ || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  poll_.stop();
  icon_.show();
  appeared_ = true;
  if (on_appear_) on_appear_();
}

void TrayItem::redraw() {
  quit_->setEnabled(!model_.stopping());
  const tray::Presentation presentation = tray::presentation(model_.state());
  const Scheme scheme = current_scheme();
  const int image = presentation.is_animated() ? tray::kStillCount + animator_.frame() % tray::kFrameCount
                                               : static_cast<int>(presentation.still_image());
  const std::pair<int, int> key{image, static_cast<int>(scheme)};
  if (shown_ == key) return;
  shown_ = key;
  const std::string_view label = presentation.accessibility_label();
  const QString tooltip = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
  // Every change is announced to the tray host; the frames alone leave the text as it is.
  if (icon_.toolTip() != tooltip) icon_.setToolTip(tooltip);
  icon_.setIcon(presentation.is_animated() ? tray::frame_icon(animator_.frame(), scheme)
                                           : tray::still_icon(presentation.still_image(), scheme));
}

QRect TrayItem::anchor() const {
  // XEmbed trays know where the item is; StatusNotifier hosts do not say, so the pointer stands in.
  const QRect geometry = icon_.geometry();
  if (geometry.isValid() && !geometry.isEmpty()) return geometry;
  return QRect(QCursor::pos(), QSize(1, 1));
}

void TrayItem::toggle_panel() {
  if (panel_ && panel_->isVisible()) {
    panel_->hide();
    return;
  }
  open_panel();
}

void TrayItem::open_panel() {
  if (!panel_) panel_ = new TrayPanel(model_);
  panel_->open_at(anchor());
}

}  // namespace norvane::ui
