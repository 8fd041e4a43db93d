#pragma once

#include <QPushButton>
#include <QWidget>
#include <functional>

namespace norvane::ui {

class EmptyState;

// An empty state with an optional button under it.
class EmptyWithAction : public QWidget {
 public:
  explicit EmptyWithAction(std::function<void()> action, QWidget* parent = nullptr);
  void set(const QString& title, const QString& message, const QString& button);
  EmptyState* empty() const { return empty_; }
  QPushButton* button() const { return button_; }

 private:
  EmptyState* empty_;
  QPushButton* button_;
};

}  // namespace norvane::ui
