#include "ui/views/divider.h"

namespace norvane::ui {

QFrame* make_divider(QWidget* parent, Qt::Orientation orientation) {
  auto* line = new QFrame(parent);
  line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
  line->setFrameShadow(QFrame::Plain);
  if (orientation == Qt::Horizontal) line->setFixedHeight(1);
  else line->setFixedSize(1, 24);
  return line;
}

}  // namespace norvane::ui
