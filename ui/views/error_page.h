#pragma once

#include "ui/views/panel.h"

namespace norvane::ui {

class CopyValueButton;
class PlainLabel;

// The text of the error that needs attention, selectable, with a button that copies it. While the
// page is open it keeps the error it shows when the status passes through a state without one (a
// new pass clearing the last one's error until it fails again): the text and its button stay
// where the user is reading and copying them.
class ErrorPage : public PanelPage {
 public:
  explicit ErrorPage(Panel& panel, QWidget* parent = nullptr);
  void refresh() override;
  QString error_text() const;
  CopyValueButton* copy_button() const { return copy_; }

 private:
  AppModel& model_;
  std::optional<std::string> error_;
  PlainLabel* box_;
  CopyValueButton* copy_;
};

}  // namespace norvane::ui
