#include "ui/views/flat_button.h"

#include <QChildEvent>
#include <QLayout>

namespace norvane::ui {

FlatButton::FlatButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize FlatButton::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(0, 0); }

QSize FlatButton::minimumSizeHint() const { return layout() ? layout()->minimumSize() : QSize(0, 0); }

// Plain style: nothing of its own; the focus ring draws the focus (focus_ring.h).
void FlatButton::paintEvent(QPaintEvent*) {}

void FlatButton::childEvent(QChildEvent* event) {
  if (event->added() && event->child()->isWidgetType()) {
    static_cast<QWidget*>(event->child())->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QAbstractButton::childEvent(event);
}

}  // namespace norvane::ui
