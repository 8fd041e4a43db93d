#pragma once

#include <QLabel>
#include <QStackedLayout>
#include <QWidget>
#include <functional>

namespace norvane::ui {

class AppModel;
class QuitButton;

// A small indeterminate spinner; it only turns while shown.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  int timer_ = 0;
  int step_ = 0;
};

// The full-size screen shown while the service starts or stops: badge header, spinner, a title
// and a detail line, and (while starting) a footer with the quit button.
class LifecycleScreen : public QWidget {
 public:
  explicit LifecycleScreen(AppModel& model, QWidget* parent = nullptr);
  void set(const QString& title, const QString& detail, bool shows_quit);

  QString title() const { return title_->text(); }
  QString detail() const { return detail_->text(); }
  bool shows_quit() const { return footer_->isVisibleTo(this); }
  QuitButton* quit_button() const { return quit_; }

 protected:
  bool event(QEvent* event) override;

 private:
  void paint_footer();

  QLabel* title_;
  QLabel* detail_;
  QWidget* footer_;
  QWidget* footer_divider_;
  QuitButton* quit_;
};

// Shows its content only once the service is regular; before and after, the lifecycle screen, so
// nothing in the content can be used too early or while the service shuts down.
class LifecycleGate : public QWidget {
 public:
  using Builder = std::function<QWidget*(QWidget* parent)>;
  LifecycleGate(AppModel& model, const Builder& content, QWidget* parent = nullptr);

  QWidget* content() const { return content_; }
  LifecycleScreen* screen() const { return screen_; }
  bool showing_content() const { return stack_->currentWidget() == content_; }

 private:
  void refresh();

  AppModel& model_;
  QStackedLayout* stack_;
  LifecycleScreen* screen_;
  QWidget* content_;
};

}  // namespace norvane::ui
