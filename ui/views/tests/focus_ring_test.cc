#include "ui/views/focus_ring.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "ui/model/tests/model_harness.h"
#include "ui/views/history_mode.h"
#include "ui/views/style_root.h"
#include "ui/views/tests/views_harness.h"
#include "ui/views/turbo.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {
namespace {

using testing::Harness;

// Whether `image` holds a pixel of the accent colour.
bool shows_accent(const QImage& image) {
  const QRgb accent = brand::clay().rgb();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qRed(image.pixel(x, y)) == qRed(accent) && qGreen(image.pixel(x, y)) == qGreen(accent) &&
          qBlue(image.pixel(x, y)) == qBlue(accent)) {
        return true;
      }
    }
  }
  return false;
}

// Each kind of control that takes the focus looks different with it: the overview's "Browse all"
// and "View Error" (flat buttons), the sheet's "Done" (the default button), the cleanup's
// segments (checkable buttons), both kinds of mode card and the Turbo switch. The difference is
// the accent ring the controls without one of their own lacked.
TEST(FocusRing, EveryControlThatTakesTheFocusShowsIt) {
  Harness h;
  using Make = std::function<QWidget*(QWidget*)>;
  const std::pair<const char*, Make> controls[] = {
      {"flat button", [](QWidget* parent) {
         auto* button = new QPushButton(QStringLiteral("Browse all (5)"), parent);
         button->setFlat(true);
         return button;
       }},
      {"default button", [](QWidget* parent) {
         auto* button = new QPushButton(QStringLiteral("Done"), parent);
         button->setDefault(true);
         return button;
       }},
      {"segment", [](QWidget* parent) {
         auto* button = new QPushButton(QStringLiteral("30 days"), parent);
         button->setCheckable(true);
         button->setChecked(true);
         return button;
       }},
      {"card", [](QWidget* parent) { return new HistoryModeCard(HistoryMode::cloud, false, parent); }},
      {"compact card", [](QWidget* parent) { return new HistoryModeCard(HistoryMode::local, true, parent); }},
      {"turbo switch", [](QWidget* parent) { return new TurboSwitch(parent); }},
  };
  std::vector<std::pair<const char*, QWidget*>> made;
  QWidget* elsewhere = nullptr;
  AppStyleRoot root(h.model, [&](QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    for (const auto& [name, make] : controls) {
      made.emplace_back(name, make(column));
      layout->addWidget(made.back().second);
    }
    elsewhere = kit::small_button(QStringLiteral("Elsewhere"), column);
    layout->addWidget(elsewhere);
    return column;
  });
  root.show();
  QApplication::setActiveWindow(&root);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
  for (const auto& [name, control] : made) {
    SCOPED_TRACE(name);
    elsewhere->setFocus(Qt::TabFocusReason);
    const QImage without = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(control->hasFocus());
    const QImage with = control->grab().toImage();
    EXPECT_NE(with, without);
    EXPECT_TRUE(shows_accent(with));
  }
}

}  // namespace
}  // namespace norvane::ui
