#include "ui/views/fitted_copy_button.h"

#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "ui/views/plain_label.h"

namespace norvane::ui {

FittedCopyButton::FittedCopyButton(AppModel& model, const QString& name, QWidget* parent)
    : CopyValueButton(model, name, parent) {
  // A tool button is fixed at its size hint; this one may shrink to its minimum. Were it fixed,
  // the page's layouts would still count the whole name as its least width and give the title
  // the height of a wider page, cutting its last lines.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setAutoRaise(true);
  QFont font = this->font();
  font.setPixelSize(12);
  setFont(font);
}

QSize FittedCopyButton::minimumSizeHint() const { return {around_name(), QToolButton::sizeHint().height()}; }

QString FittedCopyButton::face() const {
  return fontMetrics().elidedText(whole(), Qt::ElideRight, width() - around_name());
}

void FittedCopyButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  option.text = button_text(face());
  painter.drawComplexControl(QStyle::CC_ToolButton, option);
}

QString FittedCopyButton::whole() const { return text().replace(QStringLiteral("&&"), QStringLiteral("&")); }

int FittedCopyButton::around_name() const { return sizeHint().width() - fontMetrics().horizontalAdvance(whole()); }

}  // namespace norvane::ui
