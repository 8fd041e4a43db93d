#include "ui/shell/tray_icon_animator.h"

#include "ui/shell/tray_icon.h"

namespace norvane::ui {

TrayIconAnimator::TrayIconAnimator(bool animating, QObject* parent) : QObject(parent), animating_(animating) {
  // The timer belongs to the animator, so releasing the animator ends the run with it.
  timer_.setInterval(kFrameInterval);
  connect(&timer_, &QTimer::timeout, this, &TrayIconAnimator::advance);
}

void TrayIconAnimator::set_animating(bool on) {
  if (animating_ == on) return;
  animating_ = on;
  if (!on) {
    timer_.stop();
    set_frame(0);
  }
  start_if_ready();
}

void TrayIconAnimator::start_if_ready() {
  if (status_item_appeared_ && animating_ && !timer_.isActive()) timer_.start();
}

void TrayIconAnimator::advance() {
  if (!animating_) {
    timer_.stop();
    return;
  }
  set_frame((frame_ + 1) % tray::kFrameCount);
}

void TrayIconAnimator::set_frame(int frame) {
  if (frame_ == frame) return;
  frame_ = frame;
  emit frameChanged(frame_);
}

}  // namespace norvane::ui
