// The real program in a private desktop: its tray item registers with a tray host of ours, which
// reads it and clicks it as a desktop panel would.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "ui/records/tests/snapshot_fixture.h"
#include "ui/shell/tests/tray/fake_tray_host.h"
#include "ui/shell/tests/tray/private_desktop.h"

namespace norvane::ui {
namespace {

using testing::FakeTrayHost;
using testing::PrivateDesktop;

const QString kCommit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// Runs a small X tool against the private display; its output, trimmed.
QString x_tool(const QStringList& arguments) {
  QProcess tool;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("DISPLAY"), PrivateDesktop::display());
  tool.setProcessEnvironment(environment);
  tool.start(QStringLiteral("xdotool"), arguments);
  tool.waitForFinished(10'000);
  return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The panel's window when it shows: frameless, titled "Norvane".
QString visible_panel() {
  return x_tool({"search", "--onlyvisible", "--name", "^Norvane$"});
}

QRect window_geometry(const QString& window) {
  // "X=860\nY=17\nWIDTH=420\nHEIGHT=520\n…" with --shell.
  const QString text = x_tool({"getwindowgeometry", "--shell", window});
  QMap<QString, int> values;
  for (const QString& line : text.split('\n')) {
    const auto parts = line.split('=');
    if (parts.size() == 2) values[parts[0]] = parts[1].toInt();
  }
  return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

class TrayProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateDesktop::available()) GTEST_SKIP() << PrivateDesktop::missing().toStdString();
    host_ = std::make_unique<FakeTrayHost>(PrivateDesktop::bus_address());
    ASSERT_TRUE(host_->registered());
    // The welcome window would cover the panel; this user has seen it.
    QSettings settings(config_.path() + "/Norvane/norvane-ui.conf", QSettings::IniFormat);
    settings.setValue("welcomeShownV1", true);
    settings.sync();
    program_.setProcessEnvironment(PrivateDesktop::environment(config_.path()));
    program_.start(QStringLiteral(NORVANE_BIN_DIR "/norvane-ui"),
                   {"--service", "--build-commit", kCommit, "--startup-probe", probe()});
    ASSERT_TRUE(program_.waitForStarted());
  }
  void TearDown() override {
    if (program_.state() != QProcess::NotRunning) {
      program_.kill();
      program_.waitForFinished();
    }
    host_.reset();
  }
  QString probe() const { return dir_.filePath("probe"); }
  void send(const std::function<void(boost::json::object&)>& edit = {}) {
    const std::string line = testing::snapshot_line(edit) + "\n";
    program_.write(line.data(), qint64(line.size()));
    program_.waitForBytesWritten();
  }
  // The tooltip the host reads, once it equals `expected` (or the last one read).
  QString tooltip_becomes(const QString& item, const QString& expected) {
    QString seen;
    const bool reached = QTest::qWaitFor([&] { return (seen = host_->tooltip(item).value_or(QString())) == expected; }, 10'000);
    return reached ? expected : seen;
  }

  QTemporaryDir dir_, config_;
  std::unique_ptr<FakeTrayHost> host_;
  QProcess program_;
};

TEST_F(TrayProgram, RegistersRecordsTheProbeFollowsTheStateAndOpensThePanel) {
  std::optional<QString> item;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (item = host_->item_of(quint32(program_.processId()))).has_value(); }, 20'000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(probe()); }, 10'000));
  QFile file(probe());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("status-item-ready\n"));

  EXPECT_EQ(host_->title(*item), "Norvane");
  // No line read yet: the service is starting.
  EXPECT_EQ(tooltip_becomes(*item, "Norvane is working"), "Norvane is working");
  const auto image = host_->icon(*item);
  ASSERT_TRUE(image.has_value());
  EXPECT_GE(image->width(), 22);

  const struct {
    const char* name;
    std::function<void(boost::json::object&)> edit;
    QString expected;
  } states[] = {
      {"settled", {}, "Norvane"},
      {"search stopped",
       [](boost::json::object& o) { o["local"] = boost::json::parse(R"({"kind":"search_service_stopped","error":"gone"})"); },
       "Norvane is offline"},
      {"scanning", [](boost::json::object& o) { o["activities"].as_object()["scan"] = "scanning"; }, "Norvane is working"},
      {"settled again", {}, "Norvane"},
  };
  for (const auto& state : states) {
    send(state.edit);
    EXPECT_EQ(tooltip_becomes(*item, state.expected), state.expected) << state.name;
  }

  // The host reports no place for the item, so the panel opens at the pointer.
  x_tool({"mousemove", "1270", "10"});
  ASSERT_TRUE(host_->activate(*item));
  QString panel;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !(panel = visible_panel()).isEmpty(); }, 10'000));
  QRect geometry;
  // Placed once shown; the panel's size settles with its first layout.
  ASSERT_TRUE(QTest::qWaitFor([&] { return (geometry = window_geometry(panel)).width() >= 420; }, 10'000));
  EXPECT_EQ(geometry.right(), 1279);
  EXPECT_EQ(geometry.top(), 15);

  // The panel paints shortly after it shows; the picture is kept for review.
  QImage screen;
  const auto colours_in_panel = [&] {
    screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QImage shown = screen.copy(geometry);
    QSet<QRgb> colours;
    for (int y = 0; y < shown.height(); y += 4) {
      for (int x = 0; x < shown.width(); x += 4) colours.insert(shown.pixel(x, y));
    }
    return colours.size();
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return colours_in_panel() > 8; }, 10'000)) << "the panel shows no content";
  QDir().mkpath(NORVANE_TEST_OUTPUT_DIR);
  EXPECT_TRUE(screen.save(NORVANE_TEST_OUTPUT_DIR "/tray-panel.png"));

  // A second click puts it away.
  ASSERT_TRUE(host_->activate(*item));
  EXPECT_TRUE(QTest::qWaitFor([&] { return visible_panel().isEmpty(); }, 10'000));

  program_.closeWriteChannel();
  ASSERT_TRUE(program_.waitForFinished(10'000));
  EXPECT_EQ(program_.exitCode(), 0);
  EXPECT_FALSE(program_.readAllStandardError().contains("Could not record tray startup"));
}

}  // namespace
}  // namespace norvane::ui
