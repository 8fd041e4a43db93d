#include "ui/shell/startup_probe.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <string>

namespace norvane::ui {
namespace {

std::string read_all(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[256];
  while (std::size_t count = std::fread(buffer, 1, sizeof buffer, file)) text.append(buffer, count);
  return text;
}

TEST(StartupProbe, WritesTheEighteenBytesOnce) {
  QTemporaryDir dir;
  const QString path = dir.filePath("probe");
  StartupProbe probe(path);
  probe.record();
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("status-item-ready\n"));
  EXPECT_EQ(file.size(), 18);
  file.close();
  ASSERT_TRUE(QFile::remove(path));
  probe.record();
  EXPECT_FALSE(QFile::exists(path));
}

TEST(StartupProbe, AFailureIsReportedOnceAndNotRetried) {
  QTemporaryDir dir;
  StartupProbe probe(dir.filePath("missing/probe"));
  std::FILE* errors = std::tmpfile();
  ASSERT_NE(errors, nullptr);
  probe.record(errors);
  probe.record(errors);
  const std::string text = read_all(errors);
  std::fclose(errors);
  EXPECT_TRUE(probe.recorded());
  EXPECT_EQ(text.rfind("Could not record tray startup: ", 0), 0u) << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  EXPECT_GT(text.size(), std::string("Could not record tray startup: \n").size());
}

}  // namespace
}  // namespace norvane::ui
