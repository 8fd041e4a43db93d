#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QTest>
#include <unistd.h>

#include <cstdio>

#include "ui/model/tests/model_harness.h"
#include "ui/views/motion.h"
#include "ui/views/panel.h"
#include "ui/views/turbo.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

// User plus system CPU seconds of this process so far.
double cpu_seconds() {
  QFile stat("/proc/self/stat");
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  // Fields after the command name, which is in parentheses and may hold spaces.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// The share of one core the event loop uses over `seconds` of wall time.
double core_share(double seconds) {
  const double start = cpu_seconds();
  QElapsedTimer wall;
  wall.start();
  // A plain event loop: QTest::qWait polls every 10 ms and would be measured too.
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  const double share = (cpu_seconds() - start) / (wall.elapsed() / 1000.0);
  // The figure itself, for the benchmark notes.
  std::printf("core share over %.0f s: %.2f %%\n", seconds, share * 100);
  return share;
}

// Clock ticks are 10 ms, so ten seconds resolve 0.1 % of a core.
constexpr double kWindow = 10;

// Under the sanitizers the figures measure the sanitizers, so only optimised builds check them:
//   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build/release --target norvane_ui_overview_tests
//   QT_QPA_PLATFORM=offscreen build/release/bin/norvane_ui_overview_tests --gtest_filter='CpuUse.*'
// Each check takes its ten-second window.
bool measurable() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

TEST(CpuUse, HiddenIdlePanelStaysQuiet) {
  if (!measurable()) GTEST_SKIP() << "sanitizer build";
  testing::Harness h;
  Panel panel(h.model, false);
  panel.refresh();
  QTest::qWait(50);
  EXPECT_LT(core_share(kWindow), 0.005);
}

TEST(CpuUse, TurboShineShowingStaysUnderFifteenPercent) {
  if (!measurable()) GTEST_SKIP() << "sanitizer build";
  motion::set_reduce_for_testing(false);
  QWidget card;
  card.resize(380, 120);
  auto* shine = new TurboShine(&card);
  shine->setGeometry(card.rect());
  auto* bolt = new TurboBolt(&card);
  auto* turbo = new TurboSwitch(&card);
  turbo->move(280, 10);
  turbo->set_value(true);
  bolt->move(10, 10);
  card.show();
  EXPECT_LT(core_share(kWindow), 0.15);
  motion::set_reduce_for_testing(std::nullopt);
}

}  // namespace
}  // namespace norvane::ui
