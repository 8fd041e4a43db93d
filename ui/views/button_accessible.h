#pragma once

#include <QAbstractButton>
#include <QAccessibleWidget>

namespace norvane::ui {

// What a reader is told of a button the views paint themselves: its role and name, and a press
// action it can run, as Qt's own push buttons offer. Subclasses add the value and the states the
// button carries (selected, on, expanded).
class ButtonAccessible : public QAccessibleWidget {
 public:
  ButtonAccessible(QAbstractButton* button, QAccessible::Role role);
  QAccessible::State state() const override;
  QStringList actionNames() const override;
  void doAction(const QString& action) override;

 protected:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

// Tells readers that `widget`'s states changed (`changed` marks which) and that its value is now
// `value`, so one already on it hears the change.
void announce_state(QWidget* widget, QAccessible::State changed, const QString& value);

}  // namespace norvane::ui
