#include "ui/shell/tray_item.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include "ui/model/app_model.h"
#include "ui/shell/tray_icon.h"
#include "ui/shell/tray_icon_animator.h"
#include "ui/shell/tray_images.h"
#include "ui/views/panel.h"
#include "ui/views/panel_layout.h"

namespace norvane::ui {
namespace {

AppSnapshot with_lifecycle(Lifecycle lifecycle) {
  AppSnapshot snapshot;
  snapshot.lifecycle = lifecycle;
  snapshot.catalog_loaded = true;
  snapshot.local = StatusLine::of(StatusKind::local_index_complete);
  return snapshot;
}

struct Tray {
  std::vector<std::string> sent;
  SnapshotSource source;
  AppModel model{[this](const UiAction& action) { sent.push_back(action.encode()); }, AppBuild{"Development build", "a"},
                 &source};
  TrayIconAnimator animator{true};
  TrayItem item{model, animator, {}};
  Tray() { item.start(); }
  void publish(Lifecycle lifecycle) { source.make_adapter().publish(with_lifecycle(lifecycle)); }
};

// How much of the image is drawn, and how light the drawn part is on average.
std::pair<int, int> ink(const QImage& image) {
  int drawn = 0, lightness = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor color = image.pixelColor(x, y);
      if (color.alpha() < 128) continue;
      ++drawn;
      lightness += color.lightness();
    }
  }
  return {drawn, drawn ? lightness / drawn : 0};
}

TEST(TrayItem, TooltipFollowsTheState) {
  Tray tray;
  EXPECT_EQ(tray.item.icon().toolTip(), "Norvane is working");
  tray.publish(Lifecycle::regular);
  EXPECT_EQ(tray.item.icon().toolTip(), "Norvane");
  EXPECT_TRUE(tray.item.quit_action()->isEnabled());
  tray.publish(Lifecycle::quitting);
  EXPECT_EQ(tray.item.icon().toolTip(), "Norvane is stopping");
  EXPECT_FALSE(tray.item.quit_action()->isEnabled());
}

TEST(TrayItem, TheImageFollowsTheFrames) {
  Tray tray;
  const QImage first = tray.item.icon().icon().pixmap(22).toImage();
  tray.animator.advance();
  const QImage second = tray.item.icon().icon().pixmap(22).toImage();
  EXPECT_GT(ink(first).first, 0);
  EXPECT_NE(first, second);
}

TEST(TrayItem, MenuOpensThePanelAndQuits) {
  Tray tray;
  tray.publish(Lifecycle::regular);
  ASSERT_EQ(tray.item.menu().actions().size(), 2);
  EXPECT_EQ(tray.item.open_action()->text(), "Open Norvane");
  EXPECT_EQ(tray.item.quit_action()->text(), "Quit Norvane");
  tray.item.quit_action()->trigger();
  EXPECT_EQ(tray.sent, std::vector<std::string>{R"({"command":"quit"})"});
  tray.item.open_action()->trigger();
  ASSERT_NE(tray.item.panel(), nullptr);
  EXPECT_TRUE(tray.item.panel()->isVisible());
  EXPECT_TRUE(tray.item.panel()->windowFlags().testFlag(Qt::FramelessWindowHint));
}

TEST(TrayItem, AClickTogglesThePanelAndOtherReasonsDoNot) {
  Tray tray;
  tray.publish(Lifecycle::regular);
  emit tray.item.icon().activated(QSystemTrayIcon::Context);
  EXPECT_EQ(tray.item.panel(), nullptr);
  emit tray.item.icon().activated(QSystemTrayIcon::Trigger);
  ASSERT_NE(tray.item.panel(), nullptr);
  EXPECT_TRUE(tray.item.panel()->isVisible());
  EXPECT_GE(tray.item.panel()->width(), 420);
  emit tray.item.icon().activated(QSystemTrayIcon::Trigger);
  EXPECT_FALSE(tray.item.panel()->isVisible());
  emit tray.item.icon().activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(tray.item.panel()->isVisible());
  // Escape on the top page puts it away too.
  tray.item.panel()->panel()->frame()->setFocus();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(tray.item.panel()->panel()->frame(), &escape);
  EXPECT_FALSE(tray.item.panel()->isVisible());
}

TEST(TrayPanelPosition, BesideTheClickAndInsideTheScreen) {
  const QRect screen(0, 0, 1280, 800);
  const QSize panel(420, 520);
  const struct {
    QRect anchor;
    QPoint expected;
  } cases[] = {
      {QRect(QPoint(640, 10), QSize(1, 1)), QPoint(430, 15)},   // top bar: centred, below
      {QRect(QPoint(1270, 10), QSize(1, 1)), QPoint(860, 15)},  // top right corner: kept inside
      {QRect(QPoint(5, 790), QSize(1, 1)), QPoint(0, 266)},     // bottom left: above
      {QRect(1000, 0, 24, 24), QPoint(801, 28)},                // a tray that knows its place
  };
  for (const auto& c : cases) EXPECT_EQ(tray_panel_position(c.anchor, panel, screen), c.expected) << c.anchor.x();
  // Taller than the screen: the top stays visible.
  EXPECT_EQ(tray_panel_position(QRect(QPoint(640, 10), QSize(1, 1)), QSize(420, 900), screen).y(), 0);
}

TEST(TrayImages, EveryImageShipsAndTakesTheAppearance) {
  for (int still = 0; still < tray::kStillCount; ++still) {
    const QImage light = tray::still_icon(static_cast<tray::Still>(still), Scheme::light).pixmap(22).toImage();
    const QImage dark = tray::still_icon(static_cast<tray::Still>(still), Scheme::dark).pixmap(22).toImage();
    EXPECT_GT(ink(light).first, 20) << still;
    EXPECT_LT(ink(light).second, 60) << still;
    EXPECT_GT(ink(dark).second, 200) << still;
  }
  for (int frame = 0; frame < tray::kFrameCount; ++frame) {
    EXPECT_GT(ink(tray::frame_icon(frame, Scheme::light).pixmap(22).toImage()).first, 20) << frame;
  }
}

TEST(TrayImagesDeathTest, AMissingOrBrokenImageStopsTheProgram) {
  QTemporaryDir root;
  QDir(root.path()).mkpath("tray");
  QFile broken(root.filePath("tray/Broken.svg"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a drawing");
  broken.close();
  assets::set_root(root.path());
  EXPECT_DEATH(tray::load(QStringLiteral("VellicaneTrayTemplate")), "Missing required VellicaneTrayTemplate\\.png");
  EXPECT_DEATH(tray::load(QStringLiteral("Broken")), "Missing required Broken\\.png");
  assets::set_root(QStringLiteral(":"));
}

}  // namespace
}  // namespace norvane::ui
