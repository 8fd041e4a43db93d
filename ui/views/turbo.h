#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

// Turbo indexing's three animated views. Every frame is a function of the time alone, so a frame
// can be drawn at any moment; the timers only run while the views are visible.
namespace norvane::ui {

namespace turbo_motion {
// The gleam sweeping the switch's track: the left edge of its 24-wide band measured from the
// track's leading edge, and its opacity (0 outside the sweep).
struct Gleam {
  double x = 0;
  double opacity = 0;
};
Gleam gleam(double t, double track_width);
// The bolt's pulse between 0.55 and 0.73; 0.65 when motion is reduced.
double bolt_opacity(double t, bool reduce_motion);
// The shine's turn in radians, one turn every 3.2 s; 0 when motion is reduced.
double shine_angle(double t, bool reduce_motion);
}  // namespace turbo_motion

// The on/off switch labelled "Turbo". Clicking it asks for the opposite of the shown value
// through `on_change`; it shows what it is given, and slides there over 0.2 s. Readers meet it as
// a check box, checked while on, with `accessibility_value()` as its value.
class TurboSwitch : public QAbstractButton {
  Q_OBJECT

 public:
  using Change = std::function<void(bool)>;
  explicit TurboSwitch(QWidget* parent = nullptr);

  void set_value(bool on);
  bool value() const { return on_; }
  void set_interactive(bool interactive) { setEnabled(interactive); }
  void set_on_change(Change change) { on_change_ = std::move(change); }
  // "Off", "On", or "On, starting" while it cannot be operated.
  QString accessibility_value() const;
  bool shows_gleam() const;
  // The knob's and label's offsets from the centre at the current point of the slide.
  double knob_offset() const;
  double label_offset() const;

  QSize sizeHint() const override { return {78, 24}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void update_timer();
  void update_accessibility();

  bool on_ = false;
  double position_ = 0;  // 0 off, 1 on
  Change on_change_;
  QVariantAnimation slide_;
  QTimer frames_;
};

// The pulsing bolt beside the status text while Turbo indexing runs.
class TurboBolt : public QWidget {
 public:
  explicit TurboBolt(QWidget* parent = nullptr);
  int frame_interval() const { return frames_.interval(); }
  bool animating() const { return frames_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer frames_;
};

// The slowly turning glow around the status card. It takes no clicks, so the card under it
// stays clickable.
class TurboShine : public QWidget {
 public:
  explicit TurboShine(QWidget* parent = nullptr);
  void set_expanded(bool expanded);
  int frame_interval() const { return frames_.interval(); }
  bool animating() const { return frames_.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool expanded_ = false;
  QTimer frames_;
};

}  // namespace norvane::ui
