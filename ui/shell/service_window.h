#pragma once

#include <QShortcut>
#include <QWidget>
#include <functional>

namespace norvane::ui {

class AppModel;

// A titled window around one of the interface's views, inside the style root. Its size follows
// the view's fixed size. Ctrl+Q asks the service to quit, as the tray panel's quit button does.
class ServiceWindow : public QWidget {
 public:
  enum class Close { closes, minimises };
  using Builder = std::function<QWidget*(QWidget* parent)>;
  ServiceWindow(AppModel& model, const QString& title, QSize size, Close close, const Builder& content);
  // Centred on its screen, in front and active.
  void present();
  QWidget* content() const { return content_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  AppModel& model_;
  Close close_;
  QWidget* content_;
  QShortcut* quit_;
};

}  // namespace norvane::ui
