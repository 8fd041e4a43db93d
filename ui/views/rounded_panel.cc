#include "ui/views/rounded_panel.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/views/brand.h"

namespace norvane::ui {

void paint_rounded_fill(QWidget* widget, qreal radius, const QColor& fill) {
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(widget->rect()), radius, radius);
  painter.fillPath(path, fill);
}

QColor quaternary_fill(qreal opacity) {
  QColor fill = brand::tone(Tone::quaternary, current_scheme());
  fill.setAlphaF(fill.alphaF() * float(opacity));
  return fill;
}

void paint_quaternary_fill(QWidget* widget, qreal radius, qreal opacity) {
  paint_rounded_fill(widget, radius, quaternary_fill(opacity));
}

RoundedPanel::RoundedPanel(qreal radius, std::function<QColor()> fill, QWidget* parent)
    : QWidget(parent), radius_(radius), fill_(std::move(fill)) {}

void RoundedPanel::paintEvent(QPaintEvent*) {
  paint_rounded_fill(this, radius_ == kCapsule ? height() / 2.0 : radius_, fill_());
}

}  // namespace norvane::ui
