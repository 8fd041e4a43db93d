#include "ui/shell/login_item.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "ui/model/tests/model_harness.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using Status = LoginItem::Status;

struct Home {
  QTemporaryDir dir;
  QString program = dir.path() + "/my apps %u/norvane-macos";
  QString entry = dir.path() + "/config/autostart/norvane.desktop";

  Home() {
    QSettings("Norvane", "norvane-ui").remove("loginItemRegistered");
  }
  void install_program() {
    QDir().mkpath(QFileInfo(program).path());
    QFile file(program);
    file.open(QIODevice::WriteOnly);
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  }
  void write_entry(const QByteArray& text) {
    QDir().mkpath(QFileInfo(entry).path());
    QFile file(entry);
    file.open(QIODevice::WriteOnly);
    file.write(text);
  }
  QByteArray entry_bytes() {
    QFile file(entry);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }
  LoginItem item() { return LoginItem(entry, program); }
};

TEST(DesktopExec, QuotesEscapesAndRefusesLineBreaks) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/opt/norvane/norvane-macos", R"("/opt/norvane/norvane-macos")"},
      {"/home/a b/n", R"("/home/a b/n")"},
      {"/p/100%/n", R"("/p/100%%/n")"},
      {"/p/$HOME/`x`/\"q\"", R"("/p/\\$HOME/\\`x\\`/\\"q\\"")"},
      {"/p/back\\slash", R"("/p/back\\\\slash")"},
  };
  for (const Case& c : cases) EXPECT_EQ(desktop_exec_argument(c.path), QString(c.exec)) << c.path;
  EXPECT_EQ(desktop_exec_argument("/p/a\nb"), std::nullopt);
}

TEST(LoginItem, StatusFromWhatIsFound) {
  Home home;
  EXPECT_EQ(home.item().status(), Status::not_found);
  home.install_program();
  EXPECT_EQ(home.item().status(), Status::not_registered);
  ASSERT_EQ(home.item().register_entry(), std::nullopt);
  EXPECT_EQ(home.item().status(), Status::enabled);
  EXPECT_TRUE(home.entry_bytes().contains("Exec=\"" + home.program.toUtf8().replace("%", "%%") + "\"\n"));
  EXPECT_EQ(QFileInfo(QFileInfo(home.entry).path()).permissions() & QFileDevice::ReadOther, 0);

  home.write_entry(home.entry_bytes() + "Hidden=true\n");
  EXPECT_EQ(home.item().status(), Status::requires_approval);
  home.write_entry("[Desktop Entry]\nExec=/usr/bin/other\n");
  EXPECT_EQ(home.item().status(), Status::other);
}

TEST(LoginItemRegistration, WaitsForRegularThenWritesOnce) {
  Home home;
  home.install_program();
  testing::Harness h([](boost::json::object& o) { o["lifecycle"] = "starting"; });
  LoginItemRegistration registration(h.model, home.item());
  registration.request();
  EXPECT_FALSE(QFile::exists(home.entry));
  h.publish({});
  registration.snapshot_applied();
  EXPECT_EQ(home.item().status(), Status::enabled);
  EXPECT_TRUE(QSettings("Norvane", "norvane-ui").value("loginItemRegistered").toBool());
  EXPECT_TRUE(h.take().empty());

  // Once registered, the entry is never looked at again, even after the user removed it.
  QFile::remove(home.entry);
  registration.request();
  EXPECT_FALSE(QFile::exists(home.entry));
}

TEST(LoginItemRegistration, ForeignAndDisabledEntriesAreLeftByteIdentical) {
  struct Case {
    QByteArray entry;
    bool remembered;
    const char* notification;  // empty: none
  };
  const Case cases[] = {
      {"[Desktop Entry]\nExec=/usr/bin/mine --flag\n", false, "login_item_check_failed"},
      {"[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\nX-Norvane-Service=true\n", true, ""},
  };
  for (const Case& c : cases) {
    Home home;
    home.install_program();
    home.write_entry(c.entry);
    testing::Harness h;
    LoginItemRegistration registration(h.model, home.item());
    registration.request();
    EXPECT_EQ(home.entry_bytes(), c.entry);
    EXPECT_EQ(QSettings("Norvane", "norvane-ui").value("loginItemRegistered", false).toBool(), c.remembered);
    const auto lines = h.take();
    if (*c.notification) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_NE(lines[0].find(c.notification), std::string::npos) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST(LoginItemRegistration, MissingServiceProgramIsReported) {
  Home home;
  testing::Harness h;
  LoginItemRegistration registration(h.model, home.item());
  registration.request();
  const auto lines = h.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("login_item_registration_failed"), std::string::npos);
  EXPECT_FALSE(QFile::exists(home.entry));
}

}  // namespace
}  // namespace norvane::ui
