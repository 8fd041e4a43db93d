#include "ui/views/history_mode.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <set>

#include "ui/model/tests/model_harness.h"
#include "ui/views/history_mode_section.h"
#include "ui/views/motion.h"
#include "ui/views/overview_page.h"
#include "ui/views/panel.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::Harness;

constexpr const char* kCloud = R"({"status":"signed_in","account":"ada","backup":"cloud"})";
constexpr const char* kLocal = R"({"status":"signed_in","account":"ada","backup":"local"})";

struct ReducedMotion {
  explicit ReducedMotion(bool on) { motion::set_reduce_for_testing(on); }
  ~ReducedMotion() { motion::set_reduce_for_testing(std::nullopt); }
};

TEST(HistoryMode, TextsAndRawTexts) {
  EXPECT_EQ(title(HistoryMode::local), "Local privacy");
  EXPECT_EQ(detail(HistoryMode::cloud), "Back up · Save space");
  EXPECT_EQ(history_mode_from("cloud"), HistoryMode::cloud);
  EXPECT_EQ(history_mode_from("local"), HistoryMode::local);
  for (const char* bad : {"Cloud", "", "LOCAL", "cloud "}) EXPECT_EQ(history_mode_from(bad), std::nullopt) << bad;
}

TEST(HistoryMode, ColoursPerAppearance) {
  EXPECT_EQ(full_picker_colors(Scheme::dark).selected_surface, QColor::fromRgbF(0.22f, 0.17f, 0.13f));
  EXPECT_EQ(full_picker_colors(Scheme::dark).accent, QColor::fromRgbF(0.91f, 0.65f, 0.46f));
  EXPECT_EQ(full_picker_colors(Scheme::light).selected_surface, brand::cream());
  EXPECT_EQ(full_picker_colors(Scheme::light).accent, brand::clay());
  EXPECT_EQ(compact_picker_colors(Scheme::dark).accent, brand::clay());
  EXPECT_EQ(compact_picker_colors(Scheme::light).accent, brand::clay());
}

TEST(HistoryModePicker, EveryPressWritesAndOneCardIsSelected) {
  HistoryMode bound = HistoryMode::local;
  std::vector<HistoryMode> writes;
  HistoryModePicker picker({[&] { return bound; }, [&](HistoryMode m) { writes.push_back(m); }});
  picker.card(HistoryMode::local)->click();
  picker.card(HistoryMode::local)->click();
  picker.card(HistoryMode::cloud)->click();
  EXPECT_EQ(writes, (std::vector{HistoryMode::local, HistoryMode::local, HistoryMode::cloud}));
  EXPECT_EQ(picker.card(HistoryMode::local)->accessibility_value(), "Selected");
  EXPECT_EQ(picker.card(HistoryMode::cloud)->accessibility_value(), "Not selected");
  EXPECT_EQ(picker.card(HistoryMode::cloud)->accessibleDescription(), "Back up · Save space");
  picker.setEnabled(false);
  picker.card(HistoryMode::cloud)->click();
  EXPECT_EQ(writes.size(), 3u);
}

// A reader meets each card of either picker (the settings page's and the welcome window's, the
// overview's compact one) as a radio button: the chosen one checked and selected with the value
// "Selected", the other neither with "Not selected"; its press action chooses.
TEST(HistoryModePicker, ReadersHearWhichModeIsOn) {
  for (bool compact : {false, true}) {
    SCOPED_TRACE(compact);
    HistoryMode bound = HistoryMode::local;
    std::vector<HistoryMode> writes;
    const ModeBinding binding{[&] { return bound; }, [&](HistoryMode m) { writes.push_back(m); }};
    std::unique_ptr<HistoryModePicker> picker;
    if (compact) picker = std::make_unique<CompactHistoryModePicker>(binding);
    else picker = std::make_unique<HistoryModePicker>(binding);
    for (HistoryMode chosen : {HistoryMode::local, HistoryMode::cloud}) {
      bound = chosen;
      picker->refresh();
      for (HistoryMode mode : kHistoryModes) {
        SCOPED_TRACE(std::string(raw_text(mode)));
        QAccessibleInterface* card = QAccessible::queryAccessibleInterface(picker->card(mode));
        ASSERT_NE(card, nullptr);
        const bool on = mode == chosen;
        EXPECT_EQ(card->role(), QAccessible::RadioButton);
        EXPECT_EQ(card->text(QAccessible::Name), QString::fromUtf8(title(mode)));
        EXPECT_EQ(card->text(QAccessible::Value), on ? "Selected" : "Not selected");
        EXPECT_TRUE(card->state().checkable);
        EXPECT_EQ(bool(card->state().checked), on);
        EXPECT_EQ(bool(card->state().selected), on);
      }
    }
    QAccessibleInterface* local = QAccessible::queryAccessibleInterface(picker->card(HistoryMode::local));
    ASSERT_NE(local->actionInterface(), nullptr);
    local->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(writes, std::vector{HistoryMode::local});
  }
}

TEST(HistoryModePicker, SelectionAnimatesUnlessMotionIsReduced) {
  HistoryMode bound = HistoryMode::local;
  HistoryModePicker picker({[&] { return bound; }, [](HistoryMode) {}});
  picker.resize(380, 106);
  picker.show();
  {
    ReducedMotion reduced(true);
    bound = HistoryMode::cloud;
    picker.refresh();
    EXPECT_EQ(picker.card(HistoryMode::cloud)->emphasis(), 1);
    EXPECT_EQ(picker.card(HistoryMode::local)->emphasis(), 0);
  }
  ReducedMotion reduced(false);
  bound = HistoryMode::local;
  picker.refresh();
  EXPECT_EQ(picker.card(HistoryMode::local)->emphasis(), 0);  // starts where it was
  EXPECT_TRUE(picker.card(HistoryMode::local)->selected());
  EXPECT_TRUE(QTest::qWaitFor([&] { return picker.card(HistoryMode::local)->emphasis() == 1; }, 2000));
}

TEST(HistoryModeSection, SignedOutCloudOpensTheSheetAndSendsNothing) {
  Harness h;
  QWidget window;
  auto* section = new HistoryModeSection(h.model, "Where your chats live", true, &window);
  section->picker()->card(HistoryMode::local)->click();
  EXPECT_FALSE(section->choice().shows_sign_in());
  section->picker()->card(HistoryMode::cloud)->click();
  EXPECT_TRUE(section->choice().shows_sign_in());
  ASSERT_NE(section->choice().sheet(), nullptr);
  EXPECT_EQ(section->choice().sheet()->parentWidget(), &window);
  EXPECT_TRUE(h.take().empty());
  EXPECT_TRUE(section->picker()->card(HistoryMode::local)->selected());
  section->choice().sheet()->done_button()->click();
  EXPECT_FALSE(section->choice().shows_sign_in());
}

// The open sheet keeps the keyboard: Tab and Shift+Tab go round its own controls and never reach
// the dimmed page behind it, and Escape closes the sheet, not the panel, handing the focus back to
// the card that opened it.
TEST(HistoryModeSection, TheOpenSheetKeepsTheKeyboard) {
  const std::pair<Qt::Key, Qt::KeyboardModifiers> moves[] = {{Qt::Key_Tab, Qt::NoModifier},
                                                             {Qt::Key_Backtab, Qt::ShiftModifier}};
  for (const auto& [key, modifiers] : moves) {
    SCOPED_TRACE(key);
    Harness h;
    Panel panel(h.model, false);
    int dismissals = 0;
    panel.set_dismiss([&] { ++dismissals; });
    panel.show();
    panel.refresh();
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    auto* overview = static_cast<OverviewPage*>(panel.page_view(Page::overview));
    HistoryModeCard* cloud = overview->history_mode()->picker()->card(HistoryMode::cloud);
    cloud->setFocus();
    cloud->click();
    SignInSheet* sheet = overview->history_mode()->choice().sheet();
    ASSERT_NE(sheet, nullptr);
    std::set<QWidget*> reached;
    for (int i = 0; i < 12; ++i) {
      QTest::keyClick(QApplication::focusWidget(), key, modifiers);
      QWidget* focus = QApplication::focusWidget();
      ASSERT_TRUE(focus && sheet->isAncestorOf(focus)) << i << " " << (focus ? focus->metaObject()->className() : "none");
      reached.insert(focus);
    }
    EXPECT_TRUE(reached.count(sheet->done_button()));
    EXPECT_GE(reached.size(), 2u);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(overview->history_mode()->choice().shows_sign_in());
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), cloud);
    EXPECT_TRUE(h.take().empty());
  }
}

TEST(HistoryModeSection, SignInClosesTheSheetOnceWithoutSendingUploadAll) {
  Harness h;
  HistoryModeSection section(h.model, "Where your chats live", true);
  CompactHistoryModeSection compact(h.model);
  section.picker()->card(HistoryMode::cloud)->click();
  compact.picker()->card(HistoryMode::cloud)->click();
  for (int i = 0; i < 3; ++i) h.publish({});  // identical snapshots leave it open
  EXPECT_TRUE(section.choice().shows_sign_in());
  h.publish([](boost::json::object& o) { o["session"] = boost::json::parse(kLocal); });
  EXPECT_FALSE(section.choice().shows_sign_in());
  EXPECT_FALSE(compact.choice().shows_sign_in());
  EXPECT_TRUE(section.picker()->card(HistoryMode::local)->selected());
  EXPECT_TRUE(h.take().empty());
  section.picker()->card(HistoryMode::cloud)->click();
  EXPECT_EQ(h.take(), testing::Lines{R"({"enabled":true,"command":"upload_all"})"});
}

TEST(HistoryModeSection, SignedInCloudSwitchesBackOnlyToLocal) {
  Harness h([](boost::json::object& o) { o["session"] = boost::json::parse(kCloud); });
  HistoryModeSection section(h.model, "Where your chats live", true);
  section.picker()->card(HistoryMode::cloud)->click();
  EXPECT_TRUE(h.take().empty());
  section.picker()->card(HistoryMode::local)->click();
  EXPECT_EQ(h.take(), testing::Lines{R"({"enabled":false,"command":"upload_all"})"});
  EXPECT_EQ(section.explanation(), "Back up chats and free up space on this computer.");
  EXPECT_TRUE(section.shows_note());
}

TEST(HistoryModeSection, LockedWhilePendingOutsideRegularOrSigningOut) {
  const std::function<void(boost::json::object&)> edits[] = {
      [](boost::json::object& o) { o["preferences_pending"] = 1; },
      [](boost::json::object& o) { o["lifecycle"] = "starting"; },
      [](boost::json::object& o) { o["lifecycle"] = "quitting"; },
      [](boost::json::object& o) { o["activities"].as_object()["account"] = "signing_out"; },
  };
  for (const auto& edit : edits) {
    Harness h([&](boost::json::object& o) {
      o["session"] = boost::json::parse(kLocal);
      edit(o);
    });
    HistoryModeSection section(h.model, "T", true);
    CompactHistoryModeSection compact(h.model);
    section.picker()->card(HistoryMode::cloud)->click();
    compact.picker()->card(HistoryMode::cloud)->click();
    EXPECT_FALSE(section.picker()->isEnabled());
    EXPECT_FALSE(compact.picker()->isEnabled());
    EXPECT_TRUE(h.take().empty());
  }
}

TEST(HistoryModeSection, SpaceShortcutHeadingAndTexts) {
  Harness h;
  HistoryModeSection settings(h.model, "Where your chats live", true);
  HistoryModeSection welcome(h.model, "Choose where your chats live", false);
  EXPECT_EQ(settings.heading()->font().pixelSize(), 20);
  EXPECT_EQ(welcome.heading()->font().pixelSize(), 16);
  EXPECT_FALSE(settings.space_button()->isVisibleTo(&settings));
  EXPECT_FALSE(settings.shows_note());
  EXPECT_EQ(settings.explanation(), "Search your local chats. No account needed.");

  h.publish([](boost::json::object& o) { o["session"] = boost::json::parse(kCloud); });
  EXPECT_TRUE(settings.space_button()->isVisibleTo(&settings));
  EXPECT_TRUE(settings.space_button()->isEnabled());
  EXPECT_FALSE(welcome.space_button()->isVisibleTo(&welcome));
  settings.space_button()->click();
  EXPECT_EQ(h.model.fields().page, Page::cleanup);

  h.publish([](boost::json::object& o) {
    o["session"] = boost::json::parse(kCloud);
    o["activities"].as_object()["cleanup"] = "cleaning_up";
  });
  EXPECT_TRUE(settings.space_button()->isVisibleTo(&settings));
  EXPECT_FALSE(settings.space_button()->isEnabled());
}

}  // namespace
}  // namespace norvane::ui
