#pragma once

#include <QWidget>

#include "ui/views/plain_label.h"

namespace norvane::ui {

class SymbolView;

// What a page shows in place of a list with nothing in it: a large glyph, a title and one
// centred message. Pages put any button of their own below it.
class EmptyState : public QWidget {
 public:
  explicit EmptyState(QWidget* parent = nullptr);
  void set(const QString& symbol, const QString& title, const QString& message);
  QString title() const { return title_->text(); }
  QString message() const { return message_->text(); }

 private:
  SymbolView* symbol_;
  PlainLabel* title_;
  PlainLabel* message_;
};

}  // namespace norvane::ui
