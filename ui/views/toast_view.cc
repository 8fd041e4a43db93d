#include "ui/views/toast_view.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "ui/views/accessible_text.h"
#include "ui/views/brand.h"
#include "ui/views/symbols.h"

namespace norvane::ui {

ToastView::ToastView(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(4);
  glyph_ = new PlainLabel(this);
  text_ = new PlainLabel(this);
  QFont font = text_->font();
  font.setPixelSize(11);
  font.setWeight(QFont::Medium);
  text_->setFont(font);
  row->addWidget(glyph_);
  row->addWidget(text_);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.16f));
  shadow->setBlurRadius(8);
  shadow->setOffset(0, 3);
  setGraphicsEffect(shadow);
  setAttribute(Qt::WA_TranslucentBackground);
  paint_glyph();
}

void ToastView::set_message(const QString& message) {
  text_->setText(message);
  set_accessible_name(this, message);
  adjustSize();
}

void ToastView::paint_glyph() {
  glyph_->setPixmap(symbols::icon(QStringLiteral("checkmark"), 11, palette().color(QPalette::WindowText)).pixmap(11, 11));
}

void ToastView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) paint_glyph();
  QWidget::changeEvent(event);
}

void ToastView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath capsule;
  capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
  QColor material = brand::surface(current_scheme());
  material.setAlphaF(0.94f);
  painter.fillPath(capsule, material);
  QColor outline = palette().color(QPalette::WindowText);
  outline.setAlphaF(0.08f);
  painter.setPen(QPen(outline, 1));
  painter.drawPath(capsule);
}

}  // namespace norvane::ui
