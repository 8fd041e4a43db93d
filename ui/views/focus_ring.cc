#include "ui/views/focus_ring.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include "ui/views/brand.h"

namespace norvane::ui {
namespace {

constexpr double kWidth = 2;
constexpr double kRadius = 8;

class FocusRing : public QObject {
 public:
  explicit FocusRing(QApplication* app) : QObject(app) {
    connect(app, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    // A control that took the focus before the ring existed gets its ring now.
    follow(QApplication::focusWidget());
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != target_ || event->type() != QEvent::Paint || painting_) return QObject::eventFilter(watched, event);
    // The control paints itself first, so the ring lies over whatever it fills.
    painting_ = true;
    static_cast<QObject*>(target_)->event(event);
    painting_ = false;
    paint(*target_);
    return true;
  }

 private:
  void follow(QWidget* now) {
    if (target_) {
      target_->removeEventFilter(this);
      target_->update();
    }
    target_ = now != nullptr && !now->isWindow() && now->focusPolicy() != Qt::NoFocus ? now : nullptr;
    if (target_) {
      target_->installEventFilter(this);
      target_->update();
    }
  }

  static void paint(QWidget& widget) {
    QPainter painter(&widget);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring = QRectF(widget.rect()).adjusted(kWidth / 2, kWidth / 2, -kWidth / 2, -kWidth / 2);
    const double radius = std::min(kRadius, ring.height() / 2);
    QPainterPath path;
    path.addRoundedRect(ring, radius, radius);
    painter.strokePath(path, QPen(brand::clay(), kWidth));
  }

  QPointer<QWidget> target_;
  bool painting_ = false;
};

}  // namespace

void install_focus_ring() {
  static QPointer<FocusRing> ring;
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!ring && app) ring = new FocusRing(app);
}

}  // namespace norvane::ui
