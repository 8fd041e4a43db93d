#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

QByteArray read(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(Gallery, RendersEveryPageInBothAppearances) {
  QTemporaryDir out;
  const QString fixtures = QDir::cleanPath(QStringLiteral(NORVANE_TEST_DATA_DIR "/../../../tests/data/gallery"));
  QProcess gallery;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  gallery.setProcessEnvironment(environment);
  gallery.start(QStringLiteral(NORVANE_BIN_DIR "/ui-gallery"), {fixtures, out.path()});
  ASSERT_TRUE(gallery.waitForFinished(120'000));
  ASSERT_EQ(gallery.exitCode(), 0) << gallery.readAllStandardError().toStdString();
  const QDir dir(out.path());
  for (const char* page : {"overview", "chats", "chats-search", "chats-loading", "projects", "project", "detail", "error"}) {
    for (const char* scheme : {"light", "dark"}) {
      EXPECT_FALSE(read(dir.filePath(QStringLiteral("library-%1-%2.png").arg(page, scheme))).isEmpty()) << page << scheme;
    }
  }
  EXPECT_NE(read(dir.filePath("library-chats-light.png")), read(dir.filePath("library-detail-light.png")));
  EXPECT_NE(read(dir.filePath("library-chats-search-light.png")), read(dir.filePath("library-chats-light.png")));
  EXPECT_NE(read(dir.filePath("library-detail-light.png")), read(dir.filePath("library-detail-dark.png")));
}

}  // namespace
}  // namespace norvane::ui
