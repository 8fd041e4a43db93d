#pragma once

#include <QLabel>

namespace norvane::ui {

// The only label the views use: it never reads its text as markup, so a chat title such as
// "<img src=…>" shows as typed instead of being rendered.
class PlainLabel : public QLabel {
 public:
  explicit PlainLabel(QWidget* parent = nullptr) : PlainLabel(QString(), parent) {}
  explicit PlainLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
  }
};

}  // namespace norvane::ui
