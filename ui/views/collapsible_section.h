#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "ui/views/flat_button.h"

namespace norvane::ui {

// The toggle of a collapsible section: the element assistive technologies act on, read as the
// caller's label with the value "Collapsed" or "Expanded", the matching expanded state, and the
// texts its header shows as its description.
class CollapsibleToggle : public FlatButton {
  Q_OBJECT

 public:
  CollapsibleToggle(bool expanded, QWidget* header, QWidget* parent = nullptr);
  bool expanded() const { return expanded_; }
  // The texts the header shows, joined by ", ".
  QString header_text() const;

 private:
  bool expanded_;
  QPointer<QWidget> header_;
};

// A full-width header strip that shows or hides a details area. The caller owns the flag: the
// section reads it through `is_expanded` and writes its negation through `set_expanded` on a
// click; `refresh()` re-reads it after the owner changed it.
class CollapsibleSection : public QWidget {
 public:
  CollapsibleSection(const QString& accessibility_label, std::function<bool()> is_expanded,
                     std::function<void(bool)> set_expanded, QWidget* header, QWidget* trailing, QWidget* details,
                     QWidget* parent = nullptr);
  void refresh();
  bool expanded() const { return shown_expanded_; }
  CollapsibleToggle* toggle() const { return shown_expanded_ ? strip_ : toggle_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<bool()> is_expanded_;
  std::function<void(bool)> set_expanded_;
  bool shown_expanded_ = false;
  QString shown_header_text_;
  QWidget* collapsed_;
  CollapsibleToggle* toggle_;
  QWidget* expanded_area_;
  CollapsibleToggle* strip_;
};

// Lets assistive technologies read the toggles' values; installed once by the first section.
void install_collapsible_accessibility();

}  // namespace norvane::ui
