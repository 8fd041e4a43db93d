#include "ui/updates/update_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

const QString kFeed = QStringLiteral("https://updates.example.com/feed.xml");
const QString kKey = QByteArray(32, '\xff').toBase64();  // "////…/8=": 44 characters

class FakeFramework : public UpdateFramework {
 public:
  bool available = true;
  bool busy_while_checking = false;
  int checks = 0;
  bool can_check() const override { return available; }
  void check_for_updates() override {
    ++checks;
    if (busy_while_checking) announce(false);
  }
  void announce(bool value) {
    available = value;
    emit canCheckChanged(value);
  }
};

BundleInfo bundle(QVariant feed, QVariant key) {
  BundleInfo info{{kVersionKey, QStringLiteral("1.0")}};
  if (feed.isValid()) info.insert(kFeedUrlKey, feed);
  if (key.isValid()) info.insert(kPublicKeyKey, key);
  return info;
}

std::string status(bool available, std::uint64_t completed_id) {
  return UiAction::updater_status(available, completed_id).encode();
}

AppSnapshot snapshot(Lifecycle lifecycle, std::uint64_t request_id, std::uint64_t completed_id = 0) {
  AppSnapshot s = AppSnapshot::initial();
  s.lifecycle = lifecycle;
  s.updater = UpdaterState{true, request_id, completed_id};
  return s;
}

// A controller whose framework, if one is made, is a fake; every line it sends is kept.
struct Harness {
  std::vector<std::string> lines;
  int made = 0;
  FakeFramework* fake = nullptr;
  UpdateController controller;

  explicit Harness(const BundleInfo& info, bool available = true)
      : controller(
            info, [this](const UiAction& action) { lines.push_back(action.encode()); },
            [this, available](const BundleInfo&) {
              ++made;
              auto framework = std::make_unique<FakeFramework>();
              framework->available = available;
              fake = framework.get();
              return framework;
            }) {}
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

TEST(UpdateConfiguration, OnlyAnHttpsFeedAndA32ByteKeyAreValid) {
  struct Case {
    const char* name;
    QVariant feed;
    QVariant key;
    bool valid;
  };
  const QString key31 = QByteArray(31, '\xff').toBase64();
  const QString key33 = QByteArray(33, '\xff').toBase64();
  const Case cases[] = {
      {"valid", kFeed, kKey, true},
      {"http feed", QStringLiteral("http://updates.example.com/feed.xml"), kKey, false},
      {"file feed", QStringLiteral("file:///tmp/feed.xml"), kKey, false},
      {"upper-case scheme", QStringLiteral("HTTPS://updates.example.com/feed.xml"), kKey, false},
      {"no scheme", QStringLiteral("updates.example.com/feed.xml"), kKey, false},
      {"unparsable feed", QStringLiteral("https://[::1/feed.xml"), kKey, false},
      {"feed not a string", QVariant(5), kKey, false},
      {"no feed", QVariant(), kKey, false},
      {"31-byte key", kFeed, key31, false},
      {"33-byte key", kFeed, key33, false},
      {"key with a line break", kFeed, kKey.left(20) + u'\n' + kKey.mid(20), false},
      {"key without padding", kFeed, kKey.chopped(1), false},
      {"key not base64", kFeed, QString(44, u'*'), false},
      {"url-safe alphabet", kFeed, QString(kKey).replace(u'/', u'_'), false},
      {"stray bits in the last character", kFeed, kKey.chopped(2) + QStringLiteral("9="), false},
      {"key not a string", kFeed, QVariant(QByteArray::fromBase64(kKey.toLatin1())), false},
      {"no key", kFeed, QVariant(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpdateController::has_valid_configuration(bundle(c.feed, c.key)), c.valid) << c.name;
  }
}

TEST(UpdateConfiguration, AnInvalidConfigurationNeverStartsTheFrameworkNorSendsAnything) {
  Harness h(bundle(QStringLiteral("http://updates.example.com/feed.xml"), kKey));
  EXPECT_EQ(h.made, 0);
  EXPECT_EQ(h.controller.framework(), nullptr);
  EXPECT_TRUE(h.lines.empty());
}

TEST(UpdateConfiguration, TheDefaultBuildIsInert) {
  if (application_bundle().contains(kFeedUrlKey)) GTEST_SKIP() << "this build names an update feed";
  EXPECT_EQ(application_bundle().value(kVersionKey).toString().isEmpty(), false);
  Harness h(application_bundle());
  EXPECT_EQ(h.made, 0);
  EXPECT_TRUE(h.lines.empty());
  // Should a request still arrive, it is closed as unavailable.
  h.controller.apply(snapshot(Lifecycle::regular, 1));
  EXPECT_EQ(h.take(), std::vector{status(false, 1)});
}

TEST(UpdateHandshake, AValidConfigurationReportsAtOnce) {
  for (bool available : {true, false}) {
    Harness h(bundle(kFeed, kKey), available);
    EXPECT_EQ(h.made, 1);
    EXPECT_EQ(h.take(), std::vector{status(available, 0)});
  }
}

TEST(UpdateHandshake, EachRequestIsServedOnceAndOnlyInTheRegularLifecycle) {
  Harness h(bundle(kFeed, kKey));
  h.take();
  struct Step {
    const char* name;
    AppSnapshot snapshot;
    int checks;  // after the step
    std::vector<std::string> lines;
  };
  const Step steps[] = {
      {"nothing requested", snapshot(Lifecycle::regular, 0), 0, {}},
      {"request 1", snapshot(Lifecycle::regular, 1), 1, {status(true, 1)}},
      {"request 1 again", snapshot(Lifecycle::regular, 1), 1, {}},
      {"request 2 while starting", snapshot(Lifecycle::starting, 2), 1, {}},
      {"request 2 while quitting", snapshot(Lifecycle::quitting, 2), 1, {}},
      {"request 2 once regular", snapshot(Lifecycle::regular, 2, 1), 2, {status(true, 2)}},
      {"a lower request", snapshot(Lifecycle::regular, 1, 1), 2, {}},
      {"request 5 skipping ids", snapshot(Lifecycle::regular, 5, 2), 3, {status(true, 5)}},
  };
  for (const Step& step : steps) {
    h.controller.apply(step.snapshot);
    EXPECT_EQ(h.fake->checks, step.checks) << step.name;
    EXPECT_EQ(h.take(), step.lines) << step.name;
  }
  EXPECT_EQ(h.controller.requests().completed_id, 5u);
}

TEST(UpdateHandshake, ChangesDuringAndAfterACheckCarryTheServedId) {
  Harness h(bundle(kFeed, kKey));
  h.take();
  h.fake->busy_while_checking = true;
  h.controller.apply(snapshot(Lifecycle::regular, 1));
  // The change the check itself causes, then the answer with the value after it started.
  EXPECT_EQ(h.take(), (std::vector{status(false, 1), status(false, 1)}));
  h.fake->announce(true);
  EXPECT_EQ(h.take(), std::vector{status(true, 1)});
}

TEST(UpdateHandshake, WithoutAFrameworkARequestIsClosedAsUnavailable) {
  Harness h(bundle(QVariant(), QVariant()));
  h.controller.apply(snapshot(Lifecycle::regular, 3));
  EXPECT_EQ(h.take(), std::vector{status(false, 3)});
  EXPECT_EQ(h.made, 0);
}

TEST(UpdateCheckRequests, ConsumesOnlyNewerIds) {
  UpdateCheckRequests requests;
  EXPECT_FALSE(requests.consume(UpdaterState{true, 0, 0}));
  EXPECT_TRUE(requests.consume(UpdaterState{true, 4, 0}));
  EXPECT_EQ(requests.completed_id, 4u);
  EXPECT_FALSE(requests.consume(UpdaterState{true, 4, 4}));
  EXPECT_FALSE(requests.consume(UpdaterState{true, 2, 2}));
  EXPECT_EQ(requests.completed_id, 4u);
}

}  // namespace
}  // namespace norvane::ui
