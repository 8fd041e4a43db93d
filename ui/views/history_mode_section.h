#pragma once

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <optional>
#include <string>

#include "ui/views/flat_button.h"
#include "ui/views/history_mode.h"
#include "ui/views/plain_label.h"

namespace norvane::ui {

class AppModel;

// The sheet that asks the user to sign in before choosing the online backup: modal over the
// window it is shown in (a separate window would take the focus from the panel and close it).
// It keeps the keyboard while open: Tab and Shift+Tab go round its own controls, Return and
// Escape close it as "Done" does, and on closing it hands the focus back to where it was. Readers
// meet it as a modal dialog named after its title.
class SignInSheet : public QWidget {
  Q_OBJECT

 public:
  SignInSheet(AppModel& model, QWidget* host, std::function<void()> done);
  QPushButton* done_button() const { return done_button_; }
  QWidget* card() const { return card_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  std::function<void()> done_;
  QPointer<QWidget> focus_before_;
  QWidget* card_;
  QPushButton* done_button_;
};

// The rules both history-mode sections share: the shown mode, what a choice does, when the
// choice is locked, and the sign-in sheet with its closing on sign-in.
class HistoryModeChoice : public QObject {
 public:
  HistoryModeChoice(AppModel& model, QWidget* owner);
  ~HistoryModeChoice() override;
  HistoryMode shown() const;
  void choose(HistoryMode mode);
  bool locked() const;
  bool shows_sign_in() const { return shows_sign_in_; }
  void set_shows_sign_in(bool shows);
  SignInSheet* sheet() const { return sheet_; }
  // Called on every model change, before the owner redraws.
  void observe();

 private:
  AppModel& model_;
  QWidget* owner_;
  bool shows_sign_in_ = false;
  std::optional<std::string> last_account_;
  QPointer<SignInSheet> sheet_;
};

// The titled block of the settings page and the welcome window: two-card picker, explanation,
// the space shortcut (when asked for) and the switching note while the backup is on.
class HistoryModeSection : public QWidget {
 public:
  HistoryModeSection(AppModel& model, const QString& title, bool shows_space_action, QWidget* parent = nullptr);

  HistoryModeChoice& choice() { return choice_; }
  HistoryModePicker* picker() const { return picker_; }
  PlainLabel* heading() const { return heading_; }
  QString explanation() const { return explanation_->text(); }
  // The "Free up space" shortcut; hidden unless asked for and the backup is on.
  FlatButton* space_button() const { return space_; }
  bool shows_note() const { return note_->isVisibleTo(this); }

 private:
  void refresh();

  AppModel& model_;
  bool shows_space_action_;
  HistoryModeChoice choice_;
  PlainLabel* heading_;
  HistoryModePicker* picker_;
  PlainLabel* explanation_;
  FlatButton* space_;
  PlainLabel* note_;
};

// The overview's form: the compact picker alone, with the same rules and the same sheet.
class CompactHistoryModeSection : public QWidget {
 public:
  explicit CompactHistoryModeSection(AppModel& model, QWidget* parent = nullptr);
  HistoryModeChoice& choice() { return choice_; }
  CompactHistoryModePicker* picker() const { return picker_; }

 private:
  void refresh();

  AppModel& model_;
  HistoryModeChoice choice_;
  CompactHistoryModePicker* picker_;
};

}  // namespace norvane::ui
