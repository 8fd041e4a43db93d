#pragma once

#include <QWidget>

#include "ui/records/pages.h"
#include "ui/views/plain_label.h"

namespace norvane::ui {

// "Couldn’t load chats" (or projects) with the diagnostic below it, selectable for copying.
class PageFailureView : public QWidget {
 public:
  explicit PageFailureView(QWidget* parent = nullptr);
  void set(const PageFailure& failure, bool projects);
  QString heading() const { return heading_->text(); }
  QString diagnostic() const { return diagnostic_->text(); }

 private:
  PlainLabel* heading_;
  PlainLabel* diagnostic_;
};

}  // namespace norvane::ui
