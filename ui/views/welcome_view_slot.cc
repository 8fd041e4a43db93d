// Slot for the welcome view, which is built separately: until then the window offers only its
// closing button.
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/views/welcome_view.h"

namespace norvane::ui {

QWidget* make_welcome_view(AppModel&, std::function<void()> on_open, QWidget* parent) {
  auto* view = new QWidget(parent);
  auto* column = new QVBoxLayout(view);
  column->addStretch();
  auto* row = new QHBoxLayout;
  row->setContentsMargins(16, 16, 16, 16);
  row->addStretch();
  auto* open = new QPushButton(QStringLiteral("Open Norvane"), view);
  open->setDefault(true);
  QObject::connect(open, &QPushButton::clicked, view, [on_open = std::move(on_open)] { on_open(); });
  row->addWidget(open);
  column->addLayout(row);
  return view;
}

}  // namespace norvane::ui
