#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace norvane::ui {

// Fills the whole of `widget` with a rounded rectangle of `radius` in `fill`, from its paint event.
void paint_rounded_fill(QWidget* widget, qreal radius, const QColor& fill);

// The quaternary tone of the current appearance at `opacity`: the faint fill of the boxes on the
// detail, settings and error pages.
QColor quaternary_fill(qreal opacity);

// A rounded rectangle in the quaternary fill at `opacity` over the whole widget.
void paint_quaternary_fill(QWidget* widget, qreal radius, qreal opacity);

// A box whose background is a rounded rectangle over its whole area, its fill taken afresh at each
// paint so that it follows the appearance: the overview's status box, the settings' about box, the
// detail page's storage box, the Turbo load's capsule.
class RoundedPanel : public QWidget {
 public:
  // The radius of a capsule: half the height, whatever the height.
  static constexpr qreal kCapsule = -1;

  RoundedPanel(qreal radius, std::function<QColor()> fill, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  qreal radius_;
  std::function<QColor()> fill_;
};

}  // namespace norvane::ui
