#include "ui/views/lifecycle_gate.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "ui/model/tests/model_harness.h"
#include "ui/views/brand.h"
#include "ui/views/quit_button.h"
#include "ui/views/style_root.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::Harness;

testing::Edit lifecycle(const char* value) {
  return [value](boost::json::object& o) { o["lifecycle"] = value; };
}

struct Window {
  Harness h;
  QLabel* plain = nullptr;
  QLabel* fixed = nullptr;
  AppStyleRoot root{h.model, [this](QWidget* parent) {
                      return new LifecycleGate(h.model, [this](QWidget* p) {
                        auto* page = new QWidget(p);
                        plain = new QLabel("body", page);
                        fixed = new QLabel("fixed", page);
                        QFont font = fixed->font();
                        font.setPixelSize(12);
                        fixed->setFont(font);
                        return page;
                      }, parent);
                    }};
  explicit Window(const char* state) : h(lifecycle(state)) {}
  LifecycleGate& gate() const { return *static_cast<LifecycleGate*>(root.content()); }
};

TEST(LifecycleGate, EachLifecycleShowsItsScreen) {
  struct Case {
    const char* lifecycle;
    bool content;
    QString title, detail;
    bool quit;
  };
  const Case cases[] = {
      {"starting", false, "Starting Norvane\u2026", "Loading your account and saved settings.", true},
      {"regular", true, "", "", false},
      {"quitting", false, "Quitting Norvane\u2026", "Stopping local services safely.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lifecycle);
    Window w("regular");
    w.h.publish(lifecycle(c.lifecycle));
    EXPECT_EQ(w.gate().showing_content(), c.content);
    if (c.content) continue;
    LifecycleScreen& screen = *w.gate().screen();
    EXPECT_EQ(screen.title(), c.title);
    EXPECT_EQ(screen.detail(), c.detail);
    EXPECT_EQ(screen.shows_quit(), c.quit);
    EXPECT_EQ(screen.size(), QSize(420, 520));
  }
}

TEST(LifecycleGate, StartingScreenQuitsOnceAndNothingElseIsSent) {
  Window w("starting");
  w.root.show();
  QuitButton* quit = w.gate().screen()->quit_button();
  ASSERT_TRUE(quit->isEnabled());
  EXPECT_EQ(quit->toolTip(), "Quit Norvane");
  QTest::mouseClick(quit, Qt::LeftButton);
  EXPECT_EQ(w.h.take(), (testing::Lines{R"({"command":"quit"})"}));
}

TEST(LifecycleGate, QuitButtonIsDisabledWhileStopping) {
  Window w("quitting");
  EXPECT_FALSE(w.gate().screen()->quit_button()->isEnabled());
}

TEST(AppStyleRoot, BaseSizeAccentAndCanvasReachTheTree) {
  Window w("regular");
  EXPECT_EQ(w.plain->font().pixelSize(), 13);
  EXPECT_EQ(w.fixed->font().pixelSize(), 12);
  EXPECT_EQ(w.root.palette().color(QPalette::Highlight), brand::clay());
  EXPECT_EQ(w.root.palette().color(QPalette::Window), brand::canvas(Scheme::light));
}

TEST(AppStyleRoot, DarkPaletteGivesDarkCanvas) {
  const QPalette saved = QApplication::palette();
  QPalette dark = saved;
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  QApplication::setPalette(dark);
  Window w("starting");
  EXPECT_EQ(w.root.palette().color(QPalette::Window), brand::canvas(Scheme::dark));
  QApplication::setPalette(saved);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(w.root.palette().color(QPalette::Window), brand::canvas(Scheme::light));
}

}  // namespace
}  // namespace norvane::ui
