#include "ui/updates/feed_check.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ui/updates/feed_updater.h"
#include "ui/updates/tests/test_pki.h"
#include "ui/updates/tests/tls_server.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::TestPki;
using testing::TlsServer;

constexpr int kPatienceMs = 20'000;

const TestPki& pki() {
  static const TestPki keys = [] {
    TestPki made;
    // Every request of this test process trusts the test CA, as a system would trust its own.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificate(made.ca());
    QSslConfiguration::setDefaultConfiguration(tls);
    return made;
  }();
  return keys;
}

QByteArray feed_with(const QString& version, const QString& url, const QByteArray& signature) {
  return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><title>Norvane</title>
<item><title>Norvane %1</title>
<enclosure url="%2" length="0" type="application/octet-stream" sparkle:version="%1" sparkle:edSignature="%3"/>
</item></channel></rss>)")
      .arg(version, url, QString::fromLatin1(signature.toBase64()))
      .toUtf8();
}

class FeedCheckTest : public ::testing::Test {
 protected:
  const TestPki& keys = pki();
  QTemporaryDir home;
  QString folder = home.path() + "/updates";
  TlsServer server{keys.server()};
  QNetworkAccessManager network;
  QByteArray release = QByteArray("Norvane 9.1.0 release archive\n").repeated(4096);

  FeedSettings settings(const TlsServer& at) const {
    return {QUrl(at.url("/feed.xml")), keys.update_public_key(), QStringLiteral("1.0.0"), folder};
  }
  FeedSettings settings() const { return settings(server); }

  // Announces `served` as release 9.1.0, signed as `signed_bytes`.
  void publish(const QByteArray& served, const QByteArray& signed_bytes) {
    server.put("/Norvane-9.1.0.tar.gz", served);
    server.put("/feed.xml", feed_with("9.1.0", server.url("/Norvane-9.1.0.tar.gz"), keys.sign(signed_bytes)));
  }

  FeedOutcome run(const FeedSettings& settings) {
    FeedCheck check(settings, network);
    std::optional<FeedOutcome> outcome;
    QEventLoop loop;
    QTimer::singleShot(kPatienceMs, &loop, &QEventLoop::quit);
    check.start([&](FeedOutcome o) {
      outcome = std::move(o);
      loop.quit();
    });
    if (!outcome) loop.exec();
    if (!outcome) return fail("the check never ended");
    return std::move(*outcome);
  }

  QStringList kept_files() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System); }
};

TEST_F(FeedCheckTest, AGoodFileIsKeptPrivateAndOffered) {
  publish(release, release);
  auto outcome = run(settings());
  ASSERT_TRUE(outcome) << outcome.error().chain();
  ASSERT_TRUE(*outcome);
  const VerifiedUpdate& update = **outcome;
  EXPECT_EQ(update.version, "9.1.0");
  EXPECT_EQ(update.path, folder + "/Norvane-9.1.0.tar.gz");
  QFile file(update.path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), release);
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(update.path).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(kept_files(), QStringList{"Norvane-9.1.0.tar.gz"});
  EXPECT_EQ(server.requests(), (QStringList{"/feed.xml", "/Norvane-9.1.0.tar.gz"}));
}

TEST_F(FeedCheckTest, AFlippedByteIsRejectedAndTheFileDeleted) {
  QByteArray tampered = release;
  tampered[tampered.size() / 2] = static_cast<char>(tampered[tampered.size() / 2] ^ 0x01);
  publish(tampered, release);
  auto outcome = run(settings());
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().chain(), "the downloaded update’s signature is not valid");
  EXPECT_EQ(server.requests().size(), 2);
  EXPECT_TRUE(kept_files().isEmpty()) << kept_files().join(' ').toStdString();
}

TEST_F(FeedCheckTest, NothingIsDownloadedWithoutHttpsAndASignature) {
  struct Case {
    const char* name;
    QString url;
    QByteArray signature;
    const char* error;
  };
  const Case cases[] = {
      {"http enclosure", server.url("/Norvane-9.1.0.tar.gz").replace("https:", "http:"), keys.sign(release),
       "the update’s download address is not https"},
      {"file enclosure", "file:///etc/passwd", keys.sign(release), "the update’s download address is not https"},
      {"no signature", server.url("/Norvane-9.1.0.tar.gz"), QByteArray(), "the update has no valid signature"},
      {"short signature", server.url("/Norvane-9.1.0.tar.gz"), keys.sign(release).left(63),
       "the update has no valid signature"},
  };
  server.put("/Norvane-9.1.0.tar.gz", release);
  for (const Case& c : cases) {
    server.put("/feed.xml", feed_with("9.1.0", c.url, c.signature));
    auto outcome = run(settings());
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().chain(), c.error) << c.name;
  }
  EXPECT_EQ(server.requests(), QStringList(std::size(cases), "/feed.xml"));
  EXPECT_TRUE(kept_files().isEmpty());
}

TEST_F(FeedCheckTest, NoNewerReleaseDownloadsNothing) {
  server.put("/feed.xml", feed_with("1.0", server.url("/old.tar.gz"), keys.sign("old")));
  auto outcome = run(settings());
  ASSERT_TRUE(outcome) << outcome.error().chain();
  EXPECT_FALSE(*outcome);
  EXPECT_EQ(server.requests(), QStringList{"/feed.xml"});
}

TEST_F(FeedCheckTest, TheFeedIsBoundedAndMustBeThere) {
  server.put("/big.xml", QByteArray(kFeedLimit + 1, ' '));
  FeedSettings big = settings();
  big.feed = QUrl(server.url("/big.xml"));
  auto outcome = run(big);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().chain(), "the update feed is larger than 1 MiB");

  FeedSettings missing = settings();
  missing.feed = QUrl(server.url("/missing.xml"));
  outcome = run(missing);
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().chain().find("could not download the update feed"), std::string::npos);
}

TEST_F(FeedCheckTest, AServerNobodyVouchesForIsRefused) {
  TlsServer stranger(keys.stranger());
  stranger.put("/feed.xml", feed_with("9.1.0", server.url("/Norvane-9.1.0.tar.gz"), keys.sign(release)));
  auto outcome = run(settings(stranger));
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().chain().find("could not download the update feed"), std::string::npos)
      << outcome.error().chain();
  EXPECT_TRUE(stranger.requests().isEmpty());
}

TEST_F(FeedCheckTest, TheUpdaterOffersTheFileAndChecksAgainOnlyOnceItsWindowCloses) {
  publish(release, release);
  QString shown;
  FeedUpdater updater(settings(), [&](const QString& path) { shown = path; });
  std::vector<bool> reported;
  QObject::connect(&updater, &UpdateFramework::canCheckChanged, [&](bool v) { reported.push_back(v); });

  updater.check_for_updates();
  EXPECT_FALSE(updater.can_check());
  ASSERT_TRUE(updater.window());
  ASSERT_TRUE(QTest::qWaitFor([&] { return updater.window()->text() != "Checking for updates\u2026"; }, kPatienceMs));
  EXPECT_EQ(updater.window()->text(), "Norvane 9.1.0 is available.");
  updater.check_for_updates();  // still busy: no second check
  EXPECT_EQ(server.requests().size(), 2);

  QAbstractButton* show = nullptr;
  for (QAbstractButton* button : updater.window()->buttons()) {
    if (button->text() == "Show in Folder") show = button;
  }
  ASSERT_TRUE(show);
  show->click();
  EXPECT_EQ(shown, folder);
  EXPECT_TRUE(updater.can_check());
  EXPECT_EQ(reported, (std::vector{false, true}));
}

}  // namespace
}  // namespace norvane::ui
