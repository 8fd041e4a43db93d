#pragma once

#include <QFrame>

namespace norvane::ui {

// A one-pixel line between parts of a view: full width when horizontal, 24 high when vertical.
QFrame* make_divider(QWidget* parent, Qt::Orientation orientation = Qt::Horizontal);

}  // namespace norvane::ui
