#pragma once

#include <QWidget>
#include <functional>

namespace norvane::ui {

class AppModel;

// The inside every interface window shares: the style root around the view built by `content`,
// the window fixed to the view's size (at least `size`), and Ctrl+Q asking the service to quit,
// disabled while it stops. Returns the view.
QWidget* fill_service_window(QWidget& window, AppModel& model, QSize size,
                             const std::function<QWidget*(QWidget* parent)>& content);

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
  Close close_;
  QWidget* content_;
};

}  // namespace norvane::ui
