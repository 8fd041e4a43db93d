#include "ui/views/fitted_copy_button.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "ui/views/plain_label.h"

namespace norvane::ui {
namespace {

constexpr int kMargin = 4;
constexpr int kIconSpacing = 4;

}  // namespace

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
  const QString name = whole();
  const int room = width() - around_text();
  // Measured unrounded: a name a fraction of a pixel wider than its rounded width would be cut.
  if (QFontMetricsF(font()).horizontalAdvance(name) <= room) return name;
  return fontMetrics().elidedText(name, Qt::ElideRight, room);
}

void FittedCopyButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  // The style draws the button's own look (hover, press); the label goes on top, below.
  option.text.clear();
  option.icon = QIcon();
  painter.drawComplexControl(QStyle::CC_ToolButton, option);

  QRect area = rect().adjusted(kMargin, 0, -kMargin, 0);
  if (!icon().isNull()) {
    const QSize size = iconSize();
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QPixmap pixmap = icon().pixmap(size, devicePixelRatio(), mode);
    painter.drawPixmap(QPoint(area.left(), area.top() + (area.height() - size.height()) / 2), pixmap);
    area.setLeft(area.left() + size.width() + kIconSpacing);
  }
  painter.setPen(option.palette.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, face());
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

int FittedCopyButton::around_text() const {
  return 2 * kMargin + (icon().isNull() ? 0 : iconSize().width() + kIconSpacing);
}

}  // namespace norvane::ui
