#include "ui/views/flat_button.h"

#include <QChildEvent>
#include <QLayout>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

namespace norvane::ui {

FlatButton::FlatButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize FlatButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(0, 0); }

QSize FlatButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(0, 0); }

void FlatButton::paintEvent(QPaintEvent*) {
  // Plain style: nothing of its own but the keyboard focus ring.
  if (!hasFocus()) return;
  QStylePainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

void FlatButton::childEvent(QChildEvent* event) {
  if (event->added() && event->child()->isWidgetType()) {
    static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QAbstractButton::childEvent(event);
}

}  // namespace norvane::ui
