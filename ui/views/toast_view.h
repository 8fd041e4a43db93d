#pragma once

#include <QWidget>

#include "ui/views/plain_label.h"

namespace norvane::ui {

// The capsule that shows a short notice over the panel: a checkmark and the text, on a
// translucent surface with a faint outline and a soft shadow.
class ToastView : public QWidget {
 public:
  explicit ToastView(QWidget* parent = nullptr);
  void set_message(const QString& message);
  QString message() const { return text_->text(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void paint_glyph();

  PlainLabel* glyph_;
  PlainLabel* text_;
};

}  // namespace norvane::ui
