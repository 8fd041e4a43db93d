#pragma once

#include <QObject>
#include <QTimer>

namespace norvane::ui {

// Turns the tray's working animation: one frame every 120 ms while the presentation animates,
// and only once the item has been shown. Switching off puts the first frame back at once.
class TrayIconAnimator : public QObject {
  Q_OBJECT

 public:
  static constexpr int kFrameInterval = 120;  // milliseconds

  explicit TrayIconAnimator(bool animating, QObject* parent = nullptr);

  int frame() const { return frame_; }
  bool animating() const { return animating_; }
  bool status_item_appeared() const { return status_item_appeared_; }
  // The frames are turning.
  bool running() const { return timer_.isActive(); }

  // Called for every snapshot: whether its presentation is the animation.
  void set_animating(bool on);
  // The item has been shown; it stays shown.
  void mark_status_item_appeared() { status_item_appeared_ = true; }
  // Starts the frames when the item is shown, the presentation animates and none run yet.
  void start_if_ready();
  // One turn: the next frame, or the end of the run when the animation was switched off.
  void advance();

 signals:
  void frameChanged(int frame);

 private:
  void set_frame(int frame);

  int frame_ = 0;
  bool status_item_appeared_ = false;
  bool animating_;
  QTimer timer_;
};

}  // namespace norvane::ui
