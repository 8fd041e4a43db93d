#pragma once

#include <QToolButton>

namespace norvane::ui {

class AppModel;

// The power button that ends the panel footer and the starting screen: disabled while the
// service is stopping, otherwise it asks the model to quit.
class QuitButton : public QToolButton {
 public:
  QuitButton(AppModel& model, QWidget* parent = nullptr);
  void refresh();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  AppModel& model_;
};

}  // namespace norvane::ui
