#include "ui/views/empty_with_action.h"

#include <QVBoxLayout>

#include "ui/views/empty_state.h"

namespace norvane::ui {

EmptyWithAction::EmptyWithAction(std::function<void()> action, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  empty_ = new EmptyState(this);
  button_ = new QPushButton(this);
  connect(button_, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  column->addWidget(empty_);
  column->addWidget(button_, 0, Qt::AlignHCenter);
}

void EmptyWithAction::set(const QString& title, const QString& message, const QString& button) {
  empty_->set(QStringLiteral("magnifyingglass"), title, message);
  button_->setText(button);
  button_->setVisible(!button.isEmpty());
}

}  // namespace norvane::ui
