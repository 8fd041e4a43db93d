#pragma once

#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "ui/views/plain_label.h"

namespace norvane::ui {

class AppModel;
class Spinner;

// Which online account the program is signed in to, and the account action of the moment: sign
// in, reopen the browser's sign-in page, or sign out. Below it, the error of a sign-in or sign-out
// that failed, where the user pressed the button: the sign-in sheet covers the overview, whose
// status would otherwise be the only place that says why nothing happened.
class AccountConnectionRow : public QWidget {
 public:
  explicit AccountConnectionRow(AppModel& model, QWidget* parent = nullptr);

  QString title() const { return title_->text(); }
  QString detail() const { return detail_->text(); }
  // The error of the last sign-in or sign-out that failed while it is the account line, else empty.
  QString failure() const { return failure_->isVisibleTo(this) ? failure_->text() : QString(); }
  QPushButton* action_button() const { return action_; }
  QToolButton* reopen_button() const { return reopen_; }
  Spinner* spinner() const { return spinner_; }

 private:
  void refresh();

  AppModel& model_;
  PlainLabel* title_;
  PlainLabel* detail_;
  PlainLabel* failure_;
  QToolButton* reopen_;
  Spinner* spinner_;
  QPushButton* action_;
};

}  // namespace norvane::ui
