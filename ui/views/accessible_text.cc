#include "ui/views/accessible_text.h"

namespace norvane::ui {

void set_accessible_name(QWidget* widget, const QString& name) {
  if (widget->accessibleName() != name) widget->setAccessibleName(name);
}

void set_accessible_description(QWidget* widget, const QString& description) {
  if (widget->accessibleDescription() != description) widget->setAccessibleDescription(description);
}

}  // namespace norvane::ui
