#include "ui/shell/service_connection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>
#include <csignal>
#include <QTest>
#include <string>

#include "ui/records/tests/snapshot_fixture.h"
#include "ui/shell/tests/pipe.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

// A connection between two pipes: the test writes the service's side and reads the actions.
struct Link {
  using Pipe = testing::Pipe;
  Pipe input, output;
  ServiceConnection connection{input.read_end, output.write_end, AppBuild{"1.0", "abc"}};
  QSignalSpy published{&connection, &ServiceConnection::snapshotPublished};
  QSignalSpy ended{&connection, &ServiceConnection::inputEnded};
  QSignalSpy lost{&connection, &ServiceConnection::disconnected};

  Link() { connection.start(); }
  void write(const std::string& bytes) { ASSERT_EQ(::write(input.write_end, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Runs the event loop until the link has ended one way or the other.
  void finish() {
    input.close_write();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.isEmpty() || !lost.isEmpty(); }));
  }
  std::string actions() {
    output.close_write();
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(output.read_end, buffer, sizeof buffer)) > 0) all.append(buffer, size_t(n));
    return all;
  }
};

TEST(ServiceConnection, EmptyInputEndsWithoutAlert) {
  Link link;
  link.finish();
  EXPECT_EQ(link.ended.size(), 1);
  EXPECT_TRUE(link.lost.isEmpty());
  EXPECT_TRUE(link.connection.service_stopped());
  EXPECT_EQ(link.connection.model().lifecycle(), Lifecycle::starting);
  EXPECT_EQ(link.actions(), "");
}

TEST(ServiceConnection, LinesEndAtLineFeedOnly) {
  const auto title = [](const char* text) {
    return [text](boost::json::object& o) { o["chats"].as_array()[0].as_object()["title"] = text; };
  };
  Link link;
  // An empty line is skipped; U+2028 and U+0085 stay inside their line; the last line has no LF.
  link.write(testing::snapshot_line(title("a\u2028b")) + "\n\n" + testing::snapshot_line(title("c\u0085d")) + "\n");
  link.write(testing::snapshot_line(title("last")));
  link.finish();
  EXPECT_TRUE(link.lost.isEmpty());
  EXPECT_EQ(link.published.size(), 3);
  EXPECT_EQ(link.connection.model().matches().at(0).title, "last");
  EXPECT_EQ(link.ended.size(), 1);
}

TEST(ServiceConnection, BadLineEndsLinkOnceAndKeepsLastSnapshot) {
  Link link;
  link.write(testing::snapshot_line() + "\n" + R"({"lifecycle":"regular"})" + "\n" + testing::snapshot_line() + "\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !link.lost.isEmpty(); }));
  EXPECT_EQ(link.published.size(), 1);
  ASSERT_EQ(link.lost.size(), 1);
  EXPECT_FALSE(link.lost.at(0).at(0).toString().isEmpty());
  EXPECT_FALSE(link.connection.service_stopped());
  EXPECT_EQ(link.connection.model().lifecycle(), Lifecycle::regular);
  // The quit after the alert still reaches the service, and the end of input is still noticed.
  link.connection.model().quit();
  EXPECT_EQ(link.actions(), std::string(R"({"command":"quit"})") + "\n");
  link.write(testing::snapshot_line() + "\n");
  link.input.close_write();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !link.ended.isEmpty(); }));
  EXPECT_EQ(link.published.size(), 1);
  EXPECT_EQ(link.lost.size(), 1);
  EXPECT_TRUE(link.connection.service_stopped());
}

TEST(ServiceConnection, CutOffLastLineIsALostConnection) {
  Link link;
  const std::string whole = testing::snapshot_line();
  link.write(whole.substr(0, whole.size() / 2));
  link.finish();
  EXPECT_EQ(link.lost.size(), 1);
  EXPECT_TRUE(link.published.isEmpty());
}

TEST(ServiceConnection, ActionsAreWrittenAsLines) {
  Link link;
  link.write(testing::snapshot_line() + "\n");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !link.published.isEmpty(); }));
  link.connection.model().update_chat_search("a");
  link.connection.model().quit();
  EXPECT_EQ(link.actions(), std::string(R"({"number":0,"query":"a","filter":"all","command":"chat_page"})") + "\n" + R"({"command":"quit"})" + "\n");
}

TEST(ServiceConnection, FailedWriteReportsOnceThenDropsActions) {
  // The interface ignores SIGPIPE so that a closed output shows up as a failed write.
  std::signal(SIGPIPE, SIG_IGN);
  Link link;
  link.output.close_read();
  int output_lost = 0;
  QObject::connect(&link.connection, &ServiceConnection::outputLost, [&] { ++output_lost; });
  link.connection.model().quit();
  EXPECT_EQ(link.lost.size(), 1);
  EXPECT_EQ(output_lost, 0);
  link.connection.model().quit();
  link.connection.model().quit();
  EXPECT_EQ(link.lost.size(), 1);
  EXPECT_EQ(output_lost, 1);
}

}  // namespace
}  // namespace norvane::ui
