#include "ui/shell/tray_icon_animator.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace norvane::ui {
namespace {

TEST(TrayIconAnimator, RunsOnlyOnceTheItemHasAppeared) {
  TrayIconAnimator animator(false);
  animator.set_animating(true);
  EXPECT_FALSE(animator.running());
  animator.mark_status_item_appeared();
  animator.start_if_ready();
  EXPECT_TRUE(animator.running());
  animator.start_if_ready();
  animator.set_animating(true);
  EXPECT_TRUE(animator.running());
  EXPECT_EQ(animator.frame(), 0);
}

TEST(TrayIconAnimator, AppearingWhileStillStartsNothing) {
  TrayIconAnimator animator(false);
  animator.mark_status_item_appeared();
  animator.start_if_ready();
  EXPECT_FALSE(animator.running());
  animator.set_animating(true);
  EXPECT_TRUE(animator.running());
}

TEST(TrayIconAnimator, FramesCycleAndSwitchingOffResetsAtOnce) {
  TrayIconAnimator animator(true);
  animator.mark_status_item_appeared();
  animator.start_if_ready();
  QSignalSpy changes(&animator, &TrayIconAnimator::frameChanged);
  for (int tick = 0; tick < 8; ++tick) animator.advance();
  EXPECT_EQ(animator.frame(), 8);
  animator.advance();
  EXPECT_EQ(animator.frame(), 0);
  animator.advance();
  animator.advance();
  animator.set_animating(false);
  EXPECT_EQ(animator.frame(), 0);
  EXPECT_FALSE(animator.running());
  EXPECT_EQ(changes.size(), 12);
  // The next run begins again at the first frame.
  animator.set_animating(true);
  EXPECT_TRUE(animator.running());
  EXPECT_EQ(animator.frame(), 0);
}

TEST(TrayIconAnimator, TheTimerTurnsTheFrames) {
  TrayIconAnimator animator(true);
  animator.mark_status_item_appeared();
  animator.start_if_ready();
  QSignalSpy changes(&animator, &TrayIconAnimator::frameChanged);
  ASSERT_TRUE(changes.wait(5'000));
  EXPECT_EQ(changes.first().first().toInt(), 1);
}

}  // namespace
}  // namespace norvane::ui
