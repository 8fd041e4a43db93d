#pragma once

#include "ui/views/panel.h"

namespace norvane::ui {

class CopyValueButton;
class PlainLabel;

// The text of the error that needs attention, selectable, with a button that copies it.
class ErrorPage : public PanelPage {
 public:
  explicit ErrorPage(Panel& panel, QWidget* parent = nullptr);
  void refresh() override;
  QString error_text() const;
  CopyValueButton* copy_button() const { return copy_; }

 private:
  AppModel& model_;
  PlainLabel* box_;
  CopyValueButton* copy_;
};

}  // namespace norvane::ui
