#pragma once

#include <QWidget>
#include <functional>

namespace norvane::ui {

class AppModel;

// The outermost widget of every window's tree: base text size (13 px, or 16 with large text), the
// clay accent, and the canvas background of the current appearance. Texts that set a size of
// their own keep it.
class AppStyleRoot : public QWidget {
 public:
  using Builder = std::function<QWidget*(QWidget* parent)>;
  AppStyleRoot(AppModel& model, const Builder& content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }

 protected:
  // The application palette change never reaches changeEvent.
  bool event(QEvent* event) override;

 private:
  void refresh();

  AppModel& model_;
  QWidget* content_;
};

}  // namespace norvane::ui
