#pragma once

#include <QAbstractButton>

namespace norvane::ui {

// A button without chrome whose face is whatever the caller lays out inside it. Every child
// lets clicks through, so the whole rectangle, gaps included, is the click target.
class FlatButton : public QAbstractButton {
 public:
  explicit FlatButton(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void childEvent(QChildEvent* event) override;
};

}  // namespace norvane::ui
