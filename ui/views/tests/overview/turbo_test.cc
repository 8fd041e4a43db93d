#include "ui/views/turbo.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include "ui/views/motion.h"
#include "ui/views/tests/reader_events.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

struct ReducedMotion {
  explicit ReducedMotion(bool on) { motion::set_reduce_for_testing(on); }
  ~ReducedMotion() { motion::set_reduce_for_testing(std::nullopt); }
};

TEST(TurboMotion, GleamSweepsOnceEveryThreeSeconds) {
  struct Case {
    double t;
    double centre;  // of the 24-wide band, from the track's leading edge
    double opacity;
  };
  const Case cases[] = {
      {0.0, -20, 0}, {0.275, 43, 1}, {3.275, 43, 1}, {0.55, 106, 0}, {1.5, 106, 0}, {2.99, 106, 0},
  };
  for (const Case& c : cases) {
    const auto g = turbo_motion::gleam(c.t, 78);
    EXPECT_NEAR(g.x + 12, c.centre, 1e-9) << c.t;
    EXPECT_NEAR(g.opacity, c.opacity, 1e-9) << c.t;
  }
}

TEST(TurboMotion, BoltAndShineFollowTimeUnlessMotionIsReduced) {
  EXPECT_DOUBLE_EQ(turbo_motion::bolt_opacity(0, false), 0.55);
  EXPECT_NEAR(turbo_motion::bolt_opacity(M_PI / 4.4, false), 0.73, 1e-12);
  EXPECT_DOUBLE_EQ(turbo_motion::bolt_opacity(123.4, true), 0.65);
  EXPECT_NEAR(turbo_motion::shine_angle(1.6, false), M_PI, 1e-12);
  EXPECT_NEAR(turbo_motion::shine_angle(3.2 + 0.8, false), M_PI / 2, 1e-9);
  EXPECT_DOUBLE_EQ(turbo_motion::shine_angle(1.6, true), 0);
}

TEST(TurboSwitch, AccessibilityValueFollowsValueAndInteractivity) {
  TurboSwitch turbo;
  EXPECT_EQ(turbo.accessibleName(), "Turbo");
  EXPECT_EQ(turbo.accessibility_value(), "Off");
  turbo.set_value(true);
  EXPECT_EQ(turbo.accessibility_value(), "On");
  turbo.set_interactive(false);
  EXPECT_EQ(turbo.accessibility_value(), "On, starting");
  EXPECT_EQ(turbo.accessibleDescription(), "On, starting");
}

// A reader meets the switch as a check box: checked exactly while on, its value the spoken state,
// and toggled by its action only while it can be operated.
TEST(TurboSwitch, ReadersMeetACheckBoxThatFollowsTheValue) {
  TurboSwitch turbo;
  std::vector<bool> asked;
  turbo.set_on_change([&](bool on) { asked.push_back(on); });
  QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&turbo);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->role(), QAccessible::CheckBox);
  EXPECT_EQ(reader->text(QAccessible::Name), "Turbo");
  struct Case {
    bool on;
    bool interactive;
    const char* value;
  };
  for (const Case& c : {Case{false, true, "Off"}, Case{true, true, "On"}, Case{true, false, "On, starting"},
                        Case{false, true, "Off"}}) {
    SCOPED_TRACE(c.value);
    turbo.set_value(c.on);
    turbo.set_interactive(c.interactive);
    EXPECT_TRUE(reader->state().checkable);
    EXPECT_EQ(bool(reader->state().checked), c.on);
    EXPECT_EQ(reader->text(QAccessible::Value), c.value);
  }
  reader->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(asked, std::vector<bool>{true});
  turbo.set_interactive(false);
  EXPECT_FALSE(reader->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  reader->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  EXPECT_EQ(asked, std::vector<bool>{true});
}

// While on, the value turns between "On" and "On, starting" as the switch can or cannot be
// operated, and a reader on it is told; while off, it stays "Off" and nothing is said.
TEST(TurboSwitch, ReadersAreToldTheValueItTakesWhenItCanOrCannotBeOperated) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    TurboSwitch turbo;
    turbo.set_value(on);
    testing::ReaderEvents events;
    turbo.set_interactive(false);
    turbo.set_interactive(true);
    const QStringList told = on ? QStringList{"On, starting", "On"} : QStringList();
    EXPECT_EQ(events.values(&turbo), told);
    EXPECT_TRUE(events.unchanged().isEmpty()) << events.unchanged().join(", ").toStdString();
  }
}

TEST(TurboSwitch, ClickAsksForTheOppositeOnlyWhenInteractive) {
  TurboSwitch turbo;
  std::vector<bool> asked;
  turbo.set_on_change([&](bool on) { asked.push_back(on); });
  turbo.show();
  QTest::mouseClick(&turbo, Qt::LeftButton);
  EXPECT_EQ(asked, std::vector<bool>{true});
  EXPECT_FALSE(turbo.value());  // it shows what its owner reports, not the click
  turbo.set_value(true);
  turbo.set_interactive(false);
  QTest::mouseClick(&turbo, Qt::LeftButton);
  EXPECT_EQ(asked, std::vector<bool>{true});
}

TEST(TurboSwitch, TurningOffMovesKnobAndLabelAndDropsTheGleam) {
  ReducedMotion reduced(true);
  TurboSwitch turbo;
  turbo.set_value(true);
  EXPECT_DOUBLE_EQ(turbo.knob_offset(), 27);
  EXPECT_DOUBLE_EQ(turbo.label_offset(), -9);
  turbo.set_value(false);
  EXPECT_DOUBLE_EQ(turbo.knob_offset(), -27);
  EXPECT_DOUBLE_EQ(turbo.label_offset(), 9);
  EXPECT_FALSE(turbo.shows_gleam());
}

TEST(TurboSwitch, ReducedMotionShowsNoGleam) {
  TurboSwitch turbo;
  turbo.set_value(true);
  {
    ReducedMotion reduced(false);
    EXPECT_TRUE(turbo.shows_gleam());
  }
  ReducedMotion reduced(true);
  EXPECT_FALSE(turbo.shows_gleam());
}

TEST(TurboShine, TimersRunOnlyWhileShownAndSlowDownUnderReducedMotion) {
  {
    ReducedMotion reduced(false);
    TurboShine shine;
    TurboBolt bolt;
    EXPECT_FALSE(shine.animating());
    shine.show();
    bolt.show();
    EXPECT_TRUE(shine.animating());
    EXPECT_EQ(shine.frame_interval(), 42);
    EXPECT_EQ(bolt.frame_interval(), 42);
    EXPECT_TRUE(shine.testAttribute(Qt::WA_TransparentForMouseEvents));
    shine.hide();
    bolt.hide();
    EXPECT_FALSE(shine.animating());
    EXPECT_FALSE(bolt.animating());
  }
  ReducedMotion reduced(true);
  TurboShine shine;
  shine.show();
  EXPECT_EQ(shine.frame_interval(), 60000);
}

}  // namespace
}  // namespace norvane::ui
