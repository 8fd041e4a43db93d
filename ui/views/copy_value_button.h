#pragma once

#include <QToolButton>

namespace norvane::ui {

class AppModel;

// Clears the clipboard, puts `value` on it and asks the model to announce the copy of `name`
// ("Project", "Branch", "Commit", "Chat ID" or "Error").
void copy_value(AppModel& model, const QString& name, const QString& value);

// Puts one value on the clipboard and asks the model to announce it; the notice comes back as
// a toast in a later snapshot. The caller styles the button's face.
class CopyValueButton : public QToolButton {
 public:
  // `name` is one of "Project", "Branch", "Commit", "Chat ID", "Error".
  CopyValueButton(AppModel& model, const QString& name, QWidget* parent = nullptr);
  // A button that shows what it copies (project, branch, commit) also tells a reader the whole
  // value, as its description: its name only says which subject it copies.
  void set_value(const QString& value);
  const QString& value() const { return value_; }
  void copy();

 private:
  AppModel& model_;
  QString name_;
  QString value_;
};

}  // namespace norvane::ui
