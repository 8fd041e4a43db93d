#include "ui/views/button_accessible.h"

namespace norvane::ui {

ButtonAccessible::ButtonAccessible(QAbstractButton* button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

QAccessible::State ButtonAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.pressed = button()->isDown();
  return state;
}

QStringList ButtonAccessible::actionNames() const {
  QStringList names;
  if (widget()->isEnabled()) names << pressAction();
  return names << QAccessibleWidget::actionNames();
}

void ButtonAccessible::doAction(const QString& action) {
  if (action == pressAction() && widget()->isEnabled()) button()->click();
  else QAccessibleWidget::doAction(action);
}

void announce_state(QWidget* widget, QAccessible::State changed, const QString& value) {
  if (!QAccessible::isActive()) return;
  QAccessibleStateChangeEvent state(widget, changed);
  QAccessible::updateAccessibility(&state);
  QAccessibleValueChangeEvent value_event(widget, value);
  QAccessible::updateAccessibility(&value_event);
}

}  // namespace norvane::ui
