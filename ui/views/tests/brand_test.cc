#include "ui/views/brand.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ui/views/symbols.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

void expect_rgb(const QColor& color, double r, double g, double b, double a = 1.0) {
  EXPECT_NEAR(color.redF(), r, 1e-3);
  EXPECT_NEAR(color.greenF(), g, 1e-3);
  EXPECT_NEAR(color.blueF(), b, 1e-3);
  EXPECT_NEAR(color.alphaF(), a, 1e-3);
}

TEST(Brand, ColoursOfBothAppearances) {
  EXPECT_EQ(brand::persimmon(), brand::clay());
  expect_rgb(brand::clay(), 0.608, 0.306, 0.196);
  expect_rgb(brand::canvas(Scheme::light), 0.969, 0.943, 0.894);
  expect_rgb(brand::canvas(Scheme::dark), 0.078, 0.063, 0.054);
  expect_rgb(brand::surface(Scheme::light), 0.95, 0.917, 0.858);
  expect_rgb(brand::surface(Scheme::dark), 0.116, 0.091, 0.077);
  EXPECT_EQ(brand::header(Scheme::light), brand::cream());
  expect_rgb(brand::header(Scheme::dark), 0.1, 0.078, 0.066);
  EXPECT_EQ(brand::header_text(Scheme::light), brand::ink());
  EXPECT_EQ(brand::header_text(Scheme::dark), brand::cream());
  expect_rgb(brand::status_fill(Scheme::light), 0.924, 0.884, 0.815);
  expect_rgb(brand::status_fill(Scheme::dark), 1, 1, 1, 0.055);
}

class AssetLookup : public ::testing::Test {
 protected:
  void TearDown() override { assets::set_root(QStringLiteral(":")); }
  void put(const QString& relative) {
    QDir(root_.path()).mkpath(QFileInfo(relative).path());
    QFile file(root_.path() + '/' + relative);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QTemporaryDir root_;
};

TEST_F(AssetLookup, TopComesBeforeAssetsFolder) {
  put("assets/Codex.png");
  put("assets/Both.png");
  put("Both.png");
  assets::set_root(root_.path());
  EXPECT_EQ(assets::url("Codex", "png"), root_.path() + "/assets/Codex.png");
  EXPECT_EQ(assets::url("Both", "png"), root_.path() + "/Both.png");
  EXPECT_EQ(assets::url("Missing", "png"), std::nullopt);
}

TEST(Assets, ShippedBadgeAndEverySymbolResolve) {
  EXPECT_TRUE(assets::url("NorvaneIcon", "svg").has_value());
  for (const QString& name : symbols::names()) {
    EXPECT_TRUE(symbols::exists(name)) << name.toStdString();
    EXPECT_FALSE(symbols::icon(name, 13, Qt::red).isNull()) << name.toStdString();
  }
  EXPECT_FALSE(symbols::exists("no.such.symbol"));
}

TEST(Assets, SymbolTakesTheAskedColour) {
  const QImage image = symbols::icon("xmark", 24, QColor(10, 200, 30)).pixmap(24, 24).toImage();
  bool tinted = false;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.alpha() == 255) tinted = tinted || (c.red() == 10 && c.green() == 200 && c.blue() == 30);
    }
  EXPECT_TRUE(tinted);
}

TEST(BadgeDeathTest, MissingImageStopsTheInterface) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  QTemporaryDir empty;
  EXPECT_DEATH(
      {
        assets::set_root(empty.path());
        VellicaneBadge badge;
        badge.resize(16, 16);
        badge.grab();
      },
      "Missing required NorvaneIcon.png");
}

TEST(Badge, DrawsTheShippedImage) {
  VellicaneBadge badge;
  badge.resize(16, 16);
  const QImage image = badge.grab().toImage();
  EXPECT_NE(image.pixelColor(8, 2).alpha(), 0);
}

}  // namespace
}  // namespace norvane::ui
