#include "ui/views/fitted_copy_button.h"

#include <QEvent>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "ui/views/plain_label.h"

namespace norvane::ui {

FittedCopyButton::FittedCopyButton(AppModel& model, const QString& name, QWidget* parent)
    : CopyValueButton(model, name, parent) {
  // The layout sizes the button by its stretch between the bounds `fit` sets, not by its size
  // hint: squeezed by its hint, two long names would each lose the same width, and the shorter
  // would be left with its icon alone. A tool button fixed at its hint would instead make the
  // page's least width the whole name's and give the title the height of a wider page, cutting
  // its last lines.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setAutoRaise(true);
  QFont font = this->font();
  font.setPixelSize(12);
  setFont(font);
}

void FittedCopyButton::set_label(const QString& text, const QIcon& icon) {
  setText(button_text(text));
  setIcon(icon);
  fit();
}

QString FittedCopyButton::face() const {
  return fontMetrics().elidedText(whole(), Qt::ElideRight, width() - around_text());
}

void FittedCopyButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  option.text = button_text(face());
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

void FittedCopyButton::changeEvent(QEvent* event) {
  CopyValueButton::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit();
}

void FittedCopyButton::fit() {
  setMinimumWidth(around_text());
  setMaximumWidth(sizeHint().width());
}

QString FittedCopyButton::whole() const { return text().replace(QStringLiteral("&&"), QStringLiteral("&")); }

int FittedCopyButton::around_text() const { return sizeHint().width() - fontMetrics().horizontalAdvance(whole()); }

}  // namespace norvane::ui
