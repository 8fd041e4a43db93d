#pragma once

#include <QIcon>
#include <QString>

#include "ui/views/copy_value_button.h"

namespace norvane::ui {

// A plain copy button whose label, a project or branch name beside an optional icon, is shortened
// with "…" to the width the button gets, so a long name never holds the page wider than the panel.
// The button's text stays whole: its size hint, and what is copied, are the whole name. The
// label is drawn here, not by the style, so a squeezed button gives up the style's padding around
// the name before it cuts the name: a name is cut only when it does not fit the button at all.
class FittedCopyButton : public CopyValueButton {
 public:
  FittedCopyButton(AppModel& model, const QString& name, QWidget* parent = nullptr);
  // What the button shows; the layout may then give it any width from the icon alone up to the
  // whole label with the style's padding, never more.
  void set_label(const QString& text, const QIcon& icon = QIcon());
  // The label's text as drawn at the button's width.
  QString face() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void fit();
  QString whole() const;
  // The least width around the label's text: the icon and its spacing, and a small margin.
  int around_text() const;
};

}  // namespace norvane::ui
