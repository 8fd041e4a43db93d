#pragma once

#include <QString>
#include <QWidget>

// What a reader is told a widget is called and what more it says of itself.
namespace norvane::ui {

// Readers announce every name or description a widget is given, even the text it already had, and
// the views fill themselves again on every snapshot: these set the text only when it changes, so
// an idle page says nothing.
void set_accessible_name(QWidget* widget, const QString& name);
void set_accessible_description(QWidget* widget, const QString& description);

}  // namespace norvane::ui
