#pragma once

#include <QIcon>
#include <QString>

#include "ui/views/copy_value_button.h"

namespace norvane::ui {

// A plain copy button that shows its name beside an optional icon and shortens the name with "…"
// to the width it gets, so a long project or branch name never holds the page wider than the
// panel. The button's text stays whole: its size hint, and what is copied, are the whole name.
class FittedCopyButton : public CopyValueButton {
 public:
  FittedCopyButton(AppModel& model, const QString& name, QWidget* parent = nullptr);
  // What the button shows; the layout may then give it any width from the icon alone up to the
  // whole name, never more.
  void set_name(const QString& name, const QIcon& icon = QIcon());
  // The name as drawn at the button's width.
  QString face() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void fit();
  QString whole() const;
  // The width of the button but its name: icon, spacing and margins.
  int around_name() const;
};

}  // namespace norvane::ui
