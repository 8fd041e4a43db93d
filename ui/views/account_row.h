#pragma once

#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include "ui/views/plain_label.h"

namespace norvane::ui {

class AppModel;
class Spinner;

// Which online account the program is signed in to, and the account action of the moment: sign
// in, reopen the browser's sign-in page, or sign out.
class AccountConnectionRow : public QWidget {
 public:
  explicit AccountConnectionRow(AppModel& model, QWidget* parent = nullptr);

  QString title() const { return title_->text(); }
  QString detail() const { return detail_->text(); }
  QPushButton* action_button() const { return action_; }
  QToolButton* reopen_button() const { return reopen_; }
  Spinner* spinner() const { return spinner_; }

 private:
  void refresh();

  AppModel& model_;
  PlainLabel* title_;
  PlainLabel* detail_;
  QToolButton* reopen_;
  Spinner* spinner_;
  QPushButton* action_;
};

}  // namespace norvane::ui
