// The whole program as a user runs it: the real service starts the real interface, the worker
// and the stand-in engine on a private X display and D-Bus session, over a home of generated
// chats. The test acts through the X server (xdotool) and reads what the interface shows
// through its accessibility tree (AT-SPI), as a screen reader would. Screenshots land in
// <build>/e2e-program/ for review.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QRect>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/tests/processes.h"
#include "common/tests/temporary_directory.h"
#include "desktop-common/store/app_snapshot.h"
#include "norvane_ui_version.h"
#include "online-service/tests/online_stand_in.h"
#include "search/tests/loopback_ports.h"
#include "testing/chat_corpus.h"

extern char** environ;

namespace norvane::ui {
namespace {

namespace d = norvane::desktop;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using norvane::testing::children_named;
using norvane::testing::descendants;
using norvane::testing::kill_descendants;
using norvane::testing::running;

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A child started with posix_spawn (copying this large test process with fork costs seconds),
// killed when the object goes unless it has ended. With `report`, the child gets the write end
// of a pipe as descriptor `report_fd` and `report_line` reads its first line. With `fed`, its
// standard input is a pipe the test writes with `feed` and its output is dropped, as the
// interface's is when the test plays the service.
class Process {
 public:
  Process(std::vector<std::string> args, const std::vector<std::string>& env, int report_fd = -1, bool fed = false) {
    int report[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (report_fd >= 0) {
      EXPECT_EQ(::pipe2(report, O_CLOEXEC), 0);
      // dup2 onto itself would keep close-on-exec.
      if (report[1] == report_fd) ::fcntl(report[1], F_SETFD, 0);
      posix_spawn_file_actions_adddup2(&actions, report[1], report_fd);
    }
    int input[2] = {-1, -1};
    if (fed) {
      EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = env;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0) << args[0];
    if (spawned != 0) pid_ = -1;
    if (report_fd >= 0) {
      ::close(report[1]);
      report_ = report[0];
    }
    if (fed) {
      ::close(input[0]);
      input_ = input[1];
    }
  }
  Process(const Process&) = delete;
  ~Process() {
    if (report_ >= 0) ::close(report_);
    close_input();
    if (pid_ > 0) {
      kill_descendants(pid_);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

  void feed(const std::string& bytes) {
    EXPECT_EQ(::write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }

  std::string report_line() {
    std::string line;
    char c;
    while (::read(report_, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  }
  // The exit status (128 + signal when killed), or -1 when still running after `bound`.
  int wait_exit(Clock::duration bound) {
    auto deadline = Clock::now() + bound;
    do {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      ::usleep(20'000);
    } while (Clock::now() < deadline);
    return -1;
  }

 private:
  pid_t pid_ = -1;
  int report_ = -1;
  int input_ = -1;
};

// One line of the service's output to the interface.
std::string snapshot_line(const d::AppSnapshot& snapshot) {
  auto written = d::write_snapshot(snapshot);
  EXPECT_TRUE(written.ok());
  return (written.ok() ? *written : std::string()) + "\n";
}

// Polls `ready` (keeping Qt's D-Bus replies flowing) until it holds or `bound` passes.
bool eventually(const std::function<bool()>& ready, Clock::duration bound) {
  auto deadline = Clock::now() + bound;
  for (;;) {
    QCoreApplication::processEvents();
    if (ready()) return true;
    if (Clock::now() >= deadline) return false;
    ::usleep(50'000);
  }
}

// What a screen reader sees of one object of the interface.
struct Seen {
  QString path;  // the object's path on the accessibility bus
  QString name;
  QRect extents;  // screen coordinates
};

// The objects the interface's events name, as a screen reader hears of them: the source of each
// event and, for a child added or removed, the child.
class EventLog : public QObject {
  Q_OBJECT
 public:
  std::vector<QString> take() { return std::exchange(paths_, {}); }

 public slots:
  void heard(const QDBusMessage& message) {
    paths_.push_back(message.path());
    if (message.member() != QLatin1String("ChildrenChanged") || message.arguments().size() < 4) return;
    const QDBusArgument child = message.arguments()[3].value<QDBusVariant>().variant().value<QDBusArgument>();
    QString service;
    QDBusObjectPath path;
    child.beginStructure();
    child >> service >> path;
    child.endStructure();
    paths_.push_back(path.path());
  }

 private:
  std::vector<QString> paths_;
};

// The interface's accessibility tree on the AT-SPI bus, read object by object; only showing
// objects and their showing descendants are visited.
class AccessibleTree {
 public:
  AccessibleTree(QDBusConnection bus, QString service) : bus_(std::move(bus)), service_(std::move(service)) {}
  // The interface's name on the accessibility bus.
  const QString& service() const { return service_; }

  std::vector<Seen> showing() {
    std::vector<Seen> seen;
    visit(QStringLiteral("/org/a11y/atspi/accessible/root"), seen, 0);
    return seen;
  }
  std::optional<Seen> find(const std::function<bool(const QString&)>& matches) {
    for (Seen& s : showing()) {
      if (matches(s.name)) return s;
    }
    return std::nullopt;
  }
  // Asks the registry for the events a screen reader such as Orca listens to, so the interface
  // sends them as its widgets come and go.
  bool listen() {
    for (const char* member : {"ChildrenChanged", "StateChanged", "PropertyChange"}) {
      if (!bus_.connect(service_, QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QString::fromLatin1(member),
                        events_.get(), SLOT(heard(QDBusMessage)))) {
        return false;
      }
    }
    for (const char* event : {"object:", "window:", "focus:"}) {
      auto message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                    QStringLiteral("/org/a11y/atspi/registry"),
                                                    QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
      message.setArguments({QString::fromLatin1(event), QStringList(), QString()});
      if (bus_.call(message, QDBus::Block, 5000).type() != QDBusMessage::ReplyMessage) return false;
    }
    return true;
  }
  // Asks again about objects read earlier, as a reader does with what it has cached: their
  // state, name, parent and children. The answers do not matter; the asking does.
  void ask_again(const std::vector<Seen>& earlier) {
    for (const Seen& seen : earlier) ask(seen.path);
  }
  // Asks about every object the events named since the last time, as they come.
  void follow_events() {
    for (int round = 0; round < 20; ++round) {
      QCoreApplication::processEvents();
      std::vector<QString> heard = events_->take();
      if (heard.empty()) return;
      std::sort(heard.begin(), heard.end());
      heard.erase(std::unique(heard.begin(), heard.end()), heard.end());
      for (const QString& path : heard) ask(path);
    }
  }
  void ask(const QString& path) {
    call(path, "org.a11y.atspi.Accessible", "GetState");
    call(path, "org.a11y.atspi.Accessible", "GetIndexInParent");
    for (const char* property : {"Name", "Parent"}) {
      call(path, "org.freedesktop.DBus.Properties", "Get",
           {QStringLiteral("org.a11y.atspi.Accessible"), QString::fromLatin1(property)});
    }
    call(path, "org.a11y.atspi.Accessible", "GetChildren");
  }
  // Read on demand: a screen reader's second line, which few objects have.
  QString description(const Seen& seen) {
    auto reply = call(seen.path, "org.freedesktop.DBus.Properties", "Get",
                      {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Description")});
    return reply.arguments().value(0).value<QDBusVariant>().variant().toString();
  }

 private:
  QDBusMessage call(const QString& path, const QString& interface, const QString& method, const QVariantList& args = {}) {
    auto message = QDBusMessage::createMethodCall(service_, path, interface, method);
    message.setArguments(args);
    return bus_.call(message, QDBus::Block, 5000);
  }
  void visit(const QString& path, std::vector<Seen>& seen, int depth) {
    if (depth > 40) return;
    if (depth > 0) {
      auto state = call(path, "org.a11y.atspi.Accessible", "GetState");
      if (state.type() != QDBusMessage::ReplyMessage) return;
      QList<uint> bits;
      state.arguments().value(0).value<QDBusArgument>() >> bits;
      constexpr uint kShowing = 1u << 25;
      if (bits.isEmpty() || (bits[0] & kShowing) == 0) return;
      Seen item;
      item.path = path;
      auto name = call(path, "org.freedesktop.DBus.Properties", "Get",
                       {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
      item.name = name.arguments().value(0).value<QDBusVariant>().variant().toString();
      auto extents = call(path, "org.a11y.atspi.Component", "GetExtents", {QVariant::fromValue(uint(0))});
      if (extents.type() == QDBusMessage::ReplyMessage) {
        const QDBusArgument box = extents.arguments().value(0).value<QDBusArgument>();
        int x = 0, y = 0, w = 0, h = 0;
        box.beginStructure();
        box >> x >> y >> w >> h;
        box.endStructure();
        item.extents = QRect(x, y, w, h);
      }
      seen.push_back(item);
    }
    auto children = call(path, "org.a11y.atspi.Accessible", "GetChildren");
    if (children.type() != QDBusMessage::ReplyMessage) return;
    const QDBusArgument list = children.arguments().value(0).value<QDBusArgument>();
    std::vector<QString> paths;
    list.beginArray();
    while (!list.atEnd()) {
      QString service;
      QDBusObjectPath child;
      list.beginStructure();
      list >> service >> child;
      list.endStructure();
      paths.push_back(child.path());
    }
    list.endArray();
    for (const QString& child : paths) visit(child, seen, depth + 1);
  }

  QDBusConnection bus_;
  QString service_;
  std::shared_ptr<EventLog> events_ = std::make_shared<EventLog>();
};

// A private desktop: an X server, a D-Bus session and the accessibility bus on it. One for all
// tests of this file.
class Desktop {
 public:
  Desktop() : home_("norvane-e2e-program") {
    fs::create_directories(home_.path() / ".config");
    xvfb_.emplace(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24",
                                           "-nolisten", "tcp"},
                  std::vector<std::string>{"PATH=/usr/bin:/bin"}, 3);
    display_ = ":" + xvfb_->report_line();
    dbus_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=3"},
                  std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + home_.path().native()}, 3);
    bus_address_ = dbus_->report_line();
    launcher_.emplace(std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, env());
  }
  bool ready() const { return display_.size() > 1 && !bus_address_.empty(); }

  // The environment of every program the tests start on this desktop.
  std::vector<std::string> env(const fs::path& home = {}) const {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                    "DISPLAY=" + display_,
                                    "DBUS_SESSION_BUS_ADDRESS=" + bus_address_,
                                    "QT_QPA_PLATFORM=xcb",
                                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                                    "NORVANE_API_URL=http://127.0.0.1:1"};
    const fs::path& h = home.empty() ? home_.path() : home;
    env.push_back("HOME=" + h.native());
    env.push_back("XDG_CONFIG_HOME=" + (h / ".config").native());
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
    }
    return env;
  }

  // Runs a helper to its end on this desktop; its exit status.
  int run(std::vector<std::string> args) const { return Process(std::move(args), env()).wait_exit(30s); }
  void screenshot(const std::string& name) const {
    fs::path out = fs::path(NORVANE_E2E_OUTPUT_DIR);
    fs::create_directories(out);
    EXPECT_EQ(run({NORVANE_BIN_DIR "/e2e-screenshot", (out / (name + ".png")).native()}), 0) << name;
  }
  void click(const QRect& at) const {
    EXPECT_EQ(run({"/usr/bin/xdotool", "mousemove", std::to_string(at.center().x()), std::to_string(at.center().y()),
                   "click", "1"}),
              0);
  }
  void key(const std::string& keys) const { EXPECT_EQ(run({"/usr/bin/xdotool", "key", keys}), 0); }
  void type(const std::string& text) const {
    EXPECT_EQ(run({"/usr/bin/xdotool", "type", "--delay", "60", text}), 0);
  }

  // The interface's accessibility tree, once the process `ui` has joined the accessibility bus.
  std::optional<AccessibleTree> tree_of(pid_t ui) {
    if (!a11y_) {
      auto session = QDBusConnection::connectToBus(QString::fromStdString(bus_address_), QStringLiteral("session"));
      if (!session.isConnected()) return std::nullopt;
      if (!eventually([&] { return session.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); },
                      30s)) {
        return std::nullopt;
      }
      auto address = session.call(QDBusMessage::createMethodCall(
          QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
          QStringLiteral("GetAddress")));
      a11y_address_ = address.arguments().value(0).toString().toStdString();
      a11y_.emplace(QDBusConnection::connectToBus(QString::fromStdString(a11y_address_), QStringLiteral("a11y")));
    }
    if (!a11y_->isConnected()) return std::nullopt;
    std::optional<QString> service;
    eventually(
        [&] {
          for (const QString& name : a11y_->interface()->registeredServiceNames().value()) {
            if (name.startsWith(':') && a11y_->interface()->servicePid(name).value() == static_cast<uint>(ui)) {
              service = name;
              return true;
            }
          }
          return false;
        },
        30s);
    if (!service) return std::nullopt;
    return AccessibleTree(*a11y_, *service);
  }
  // The address of the accessibility bus, once `tree_of` has found it.
  const std::string& a11y_address() const { return a11y_address_; }

 private:
  norvane::testing::TemporaryDirectory home_;
  std::optional<Process> xvfb_;
  std::optional<Process> dbus_;
  std::optional<Process> launcher_;
  std::string display_;
  std::string bus_address_;
  std::optional<QDBusConnection> a11y_;
  std::string a11y_address_;
};

// `norvane-macos` from the build, with the real interface beside it, over a home of chats of both
// agents, on free ports (or on `ports`, the engine's first and the MCP server's three above it).
// `env` adds to or replaces the desktop's environment.
class Program {
 public:
  explicit Program(Desktop& desktop, const std::map<std::string, std::string>& env = {}, std::uint16_t ports = 0,
                   const std::function<void(const fs::path&)>& write_home = {}) {
    norvane::testing::write_chat_home(home_.path(), 10, 40'000);
    if (write_home) write_home(home_.path());
    fs::create_directories(home_.path() / ".config");
    ports_ = ports != 0 ? ports : search::testing::free_ports();
    std::vector<std::string> environment;
    for (const std::string& entry : desktop.env(home_.path())) {
      if (!env.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    process_.emplace(std::vector<std::string>{NORVANE_BIN_DIR "/norvane-macos", "--ephemeral", "--home",
                                              home_.path().native(), "--show-window", "--quickwit-port",
                                              std::to_string(ports_), "--mcp-port", std::to_string(ports_ + 3)},
                     environment);
  }
  Process& process() { return *process_; }
  const fs::path& home() const { return home_.path(); }
  std::uint16_t ports() const { return ports_; }
  fs::path log() const { return home_.path() / ".local/share/norvane/norvane.log"; }
  // The interface process, once started.
  pid_t ui() {
    pid_t found = -1;
    eventually(
        [&] {
          auto uis = children_named(process_->pid(), "norvane-ui");
          if (uis.size() == 1) found = uis[0];
          return found > 0;
        },
        30s);
    return found;
  }

 private:
  norvane::testing::TemporaryDirectory home_{"norvane-e2e-home"};
  std::uint16_t ports_ = 0;
  std::optional<Process> process_;
};

// Waits until an object whose name `matches` shows; it, or none after `bound`.
std::optional<Seen> wait_for(AccessibleTree& tree, const std::function<bool(const QString&)>& matches,
                             Clock::duration bound) {
  std::optional<Seen> found;
  eventually(
      [&] {
        found = tree.find(matches);
        return found.has_value();
      },
      bound);
  return found;
}

// The first request of the chat below, and so its title.
const QString kRequestTitle = QStringLiteral("Add a quincejam entry to the changelog");

// A Codex chat as the releases that write the user's request only as a message write it: what
// Codex adds (permissions, environment) first, then the request, an answer and a command whose
// output Codex recorded as JSON text. Its time is a minute ahead, so it is the most recent chat.
void write_recent_codex_chat(const fs::path& home) {
  const std::string id = "0199aaaa-0000-7000-8000-000000000153";
  const fs::path path = home / ".codex/sessions/2026/03/01" / ("rollout-2026-03-01T09-00-00-" + id + ".jsonl");
  fs::create_directories(path.parent_path());
  const std::string at = R"({"timestamp":"2026-03-01T09:00:00.000Z",)";
  auto message = [&](const std::string& role, const std::string& type, const std::string& text) {
    return at + R"("type":"response_item","payload":{"type":"message","role":")" + role +
           R"(","content":[{"type":")" + type + R"(","text":")" + text + "\"}]}}\n";
  };
  std::ofstream(path, std::ios::binary)
      << at << R"("type":"session_meta","payload":{"id":")" << id << R"(","session_id":")" << id
      << R"(","timestamp":"2026-03-01T09:00:00.000Z","cwd":")" << (home / "app").native()
      << R"(","originator":"codex_cli_rs","cli_version":"0.153.0","source":"cli","model_provider":"openai","base_instructions":null,"history_mode":"full"}})"
      << "\n"
      << message("developer", "input_text", "<permissions instructions>workspace-write</permissions instructions>")
      << message("user", "input_text", "<environment_context>\\n  <cwd>/home/dev/app</cwd>\\n</environment_context>")
      << message("user", "input_text", kRequestTitle.toStdString() + "\\n\\nThen run the tests.")
      << message("assistant", "output_text", "I will add the quincejam entry and run the tests.")
      << at << R"("type":"response_item","payload":{"type":"function_call","id":"f1","call_id":"call_1","name":"shell","namespace":"builtin","arguments":"{\"command\":[\"git\",\"status\"]}"}})"
      << "\n"
      << at << R"("type":"response_item","payload":{"type":"function_call_output","call_id":"call_1","output":"{\"output\":\" M CHANGELOG.md\\n?? quincejam.txt\\n\",\"metadata\":{\"exit_code\":0}}"}})"
      << "\n";
  struct timespec times[2] = {{::time(nullptr) + 60, 0}, {::time(nullptr) + 60, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A Codex chat whose 57 answers each name "zephyrmark" and one of whose requests alone names
// "lonequince"; that first request, its title, takes more than the two lines a row gives a title.
void write_counted_chat(const fs::path& home) {
  const std::string id = "0199aaaa-0000-7000-8000-000000000057";
  const fs::path path = home / ".codex/sessions/2026/02/01" / ("rollout-2026-02-01T09-00-00-" + id + ".jsonl");
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << R"({"timestamp":"2026-02-01T09:00:00.000Z","type":"session_meta","payload":{"id":")" << id
      << R"(","session_id":")" << id << R"(","timestamp":"2026-02-01T09:00:00.000Z","cwd":")" << (home / "app").native()
      << R"(","originator":"codex_cli_rs","cli_version":"0.153.0","source":"cli","model_provider":"openai","base_instructions":null,"history_mode":"full"}})"
      << "\n";
  for (int i = 0; i < 57; ++i) {
    char at[32];
    std::snprintf(at, sizeof at, "2026-02-01T09:%02d:%02d.000Z", i / 60, i % 60);
    const std::string request = i == 0 ? "Count the lonequince entries in the changelog of every package, then write a "
                                         "short report of what the counts say about the release cadence of the last "
                                         "two years"
                                       : "Next step " + std::to_string(i);
    out << R"({"timestamp":")" << at << R"(","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")"
        << request << "\"}]}}\n";
    out << R"({"timestamp":")" << at << R"(","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")"
        << "Step " << i << " of the zephyrmark count is done.\"}]}}\n";
  }
}

// A Claude Code chat of an older release, with a record kind the model does not know.
fs::path write_unreadable_chat(const fs::path& home) {
  const fs::path path = home / ".claude/projects/-home-dev-old/5d1c7e38-0000-4000-8000-00000000b0b0.jsonl";
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      << R"({"type":"summary","summary":"An old chat","leafUuid":"5d1c7e38-0000-4000-8000-00000000b0b1"})" "\n";
  return path;
}

// The service's PATH with an `xdg-open` of the test's own in `dir` first, running the shell
// command `body`: the sign-in page goes where the test says whatever browser the machine has.
// The real xdg-open, on a display, hands it to the desktop's handler for https first (a Chromium
// that refuses to run as root, say) and reads $BROWSER only when there is none.
std::string path_with_opener(const fs::path& dir, const std::string& body) {
  fs::create_directories(dir);
  std::ofstream(dir / "xdg-open") << "#!/bin/sh\n" << body << "\n";
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  return dir.native() + ":/usr/bin:/bin";
}

// Opens the sign-in sheet from the overview: Settings, then Cloud backup, which asks to sign in
// first; "Sign in…", or none after `bound`.
std::optional<Seen> open_sign_in_sheet(Desktop& desktop, AccessibleTree& tree) {
  auto settings = wait_for(tree, [](const QString& n) { return n == "Settings"; }, 10s);
  if (!settings) return std::nullopt;
  desktop.click(settings->extents);
  auto cloud = wait_for(tree, [](const QString& n) { return n.startsWith("Cloud backup"); }, 10s);
  if (!cloud) return std::nullopt;
  desktop.click(cloud->extents);
  return wait_for(tree, [](const QString& n) { return n == "Sign in\u2026"; }, 10s);
}

// The whole number a text such as "12 results" or "1 match" starts with, when it is one.
std::optional<int> count_in(const QString& name, const QString& pattern) {
  const std::regex form(pattern.toStdString());
  std::smatch match;
  const std::string text = name.toStdString();
  if (!std::regex_match(text, match, form)) return std::nullopt;
  return std::stoi(match[1].str());
}

class ProgramEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { desktop_ = new Desktop; }
  static void TearDownTestSuite() {
    delete desktop_;
    desktop_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(desktop_->ready()); }
  static Desktop* desktop_;
};
Desktop* ProgramEndToEnd::desktop_ = nullptr;

TEST_F(ProgramEndToEnd, StartsShowsTheOverviewSearchesChatsAndQuitsOnCtrlQ) {
  Desktop& desktop = *desktop_;
  Program program(desktop);
  // The window opens on the first snapshot; by the time it is drawn the service has usually left
  // its starting state (see the starting screen's own test).
  ASSERT_TRUE(eventually([&] { return desktop.run({"/usr/bin/xdotool", "search", "--name", "^Norvane"}) == 0; }, 30s));
  desktop.screenshot("1-window");
  pid_t ui = program.ui();
  ASSERT_GT(ui, 0) << read_file(program.log());
  auto tree = desktop.tree_of(ui);
  ASSERT_TRUE(tree) << "the interface never joined the accessibility bus";

  std::optional<Seen> browse;
  ASSERT_TRUE(eventually(
      [&] {
        browse = tree->find([](const QString& name) { return name.startsWith("Browse all ("); });
        return browse && browse->name != "Browse all (0)";
      },
      60s))
      << read_file(program.log());
  desktop.screenshot("2-overview");

  desktop.click(browse->extents);
  std::optional<Seen> field;
  ASSERT_TRUE(eventually(
      [&] {
        field = tree->find([](const QString& name) { return name == "Search chats"; });
        return field.has_value();
      },
      10s));
  desktop.click(field->extents);
  desktop.type("header");
  auto typed = Clock::now();
  // The generated chats talk about a missing header; each result shows an excerpt with the word.
  std::optional<Seen> excerpt;
  bool found = eventually(
      [&] {
        excerpt = tree->find([](const QString& name) { return name.contains("header", Qt::CaseInsensitive); });
        return excerpt.has_value();
      },
      5s);
  auto waited = Clock::now() - typed;
  desktop.screenshot("3-search");
  ASSERT_TRUE(found) << "no excerpt within 5 s";
  EXPECT_LE(waited, 5s);

  // Everything the service started (the interface, the worker, the engine) ends with it, and
  // cleanly: the interface with status 0 and no part of the service with a failure.
  std::vector<pid_t> started = descendants(program.process().pid());
  EXPECT_GE(started.size(), 3u);
  desktop.key("ctrl+q");
  EXPECT_EQ(program.process().wait_exit(10s), 0) << read_file(program.log());
  for (pid_t pid : started) EXPECT_FALSE(running(pid)) << pid;
  std::string log = read_file(program.log());
  EXPECT_NE(log.find("native UI exited with exit status: 0\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(" stopped: "), std::string::npos) << log;
}

// The service program leaves its starting state moments after it starts, usually before the
// interface has drawn its window, and an ephemeral run holds nothing that could keep it there. So
// the starting screen is read from the real interface started as the service starts it, the test
// playing the service: its first snapshot, then the one that says it is ready, then the end of
// input that ends the interface.
TEST_F(ProgramEndToEnd, InterfaceShowsTheStartingScreenUntilTheServiceIsReady) {
  Desktop& desktop = *desktop_;
  norvane::testing::TemporaryDirectory home("norvane-e2e-ui");
  fs::create_directories(home.path() / ".config");
  Process ui({NORVANE_BIN_DIR "/norvane-ui", "--service", "--build-commit", std::string(40, '0'), "--show-window"},
             desktop.env(home.path()), -1, true);
  d::AppSnapshot snapshot = d::AppSnapshot::initial();
  snapshot.revision = 1;
  ui.feed(snapshot_line(snapshot));
  auto tree = desktop.tree_of(ui.pid());
  ASSERT_TRUE(tree) << "the interface never joined the accessibility bus";

  // The screen is one element named "Norvane" whose description carries its two lines.
  const QString starting = QStringLiteral("Starting Norvane\u2026\nLoading your account and saved settings.");
  auto shows_starting_screen = [&] {
    for (const Seen& seen : tree->showing()) {
      if (seen.name == "Norvane" && tree->description(seen) == starting) return true;
    }
    return false;
  };
  ASSERT_TRUE(eventually(shows_starting_screen, 30s)) << "no starting screen";
  // The user can quit while the service starts.
  EXPECT_TRUE(tree->find([](const QString& name) { return name == "Quit Norvane"; }));
  desktop.screenshot("0-starting-screen");

  snapshot.revision = 2;
  snapshot.lifecycle = d::Lifecycle::regular;
  ui.feed(snapshot_line(snapshot));
  EXPECT_TRUE(eventually(
      [&] {
        return !shows_starting_screen() &&
               tree->find([](const QString& name) { return name.startsWith("Browse all ("); }).has_value();
      },
      10s))
      << "the overview did not replace the starting screen";
  ui.close_input();
  EXPECT_EQ(ui.wait_exit(10s), 0);
}

TEST_F(ProgramEndToEnd, KilledInterfaceStopsTheService) {
  Desktop& desktop = *desktop_;
  Program program(desktop);
  pid_t ui = program.ui();
  ASSERT_GT(ui, 0);
  ASSERT_TRUE(eventually([&] { return read_file(program.log()).find("search service ready") != std::string::npos; },
                         60s))
      << read_file(program.log());
  ::kill(ui, SIGKILL);
  EXPECT_EQ(program.process().wait_exit(15s), 1);
  EXPECT_NE(read_file(program.log()).find("native UI exited before services stopped"), std::string::npos)
      << read_file(program.log());
}


// Signing in must not stop local search: the chats indexed while signed out are searchable
// moments after the sign-in, the summary counts the hits the list shows, the hit rows read as
// their chat, excerpt and time, and the About names the build's version.
TEST_F(ProgramEndToEnd, SigningInKeepsSearchWorkingAndTheSummaryCountsTheHits) {
  Desktop& desktop = *desktop_;
  norvane::testing::TemporaryDirectory online("norvane-e2e-online");
  online_service::testing::OnlineStandIn stand_in(online.path());
  const fs::path opened = online.path() / "opened.txt";
  Program program(desktop,
                  {{"NORVANE_API_URL", stand_in.api_origin()},
                   {"NORVANE_IDENTITY_URL", stand_in.identity_origin()},
                   {"PATH", path_with_opener(online.path() / "bin", "exec " NORVANE_BIN_DIR "/fake-browser --record '" +
                                                                       opened.native() + "' \"$@\"")}},
                  0, write_recent_codex_chat);
  pid_t ui = program.ui();
  ASSERT_GT(ui, 0) << read_file(program.log());
  auto tree = desktop.tree_of(ui);
  ASSERT_TRUE(tree) << "the interface never joined the accessibility bus";
  auto browse = wait_for(*tree, [](const QString& n) { return n.startsWith("Browse all (") && n != "Browse all (0)"; }, 60s);
  ASSERT_TRUE(browse) << read_file(program.log());

  // Signed out: the word is found once the chats are indexed.
  desktop.click(browse->extents);
  auto field = wait_for(*tree, [](const QString& n) { return n == "Search chats"; }, 10s);
  ASSERT_TRUE(field);
  desktop.click(field->extents);
  desktop.type("quincejam");
  auto hit = [](const QString& n) { return n.startsWith(kRequestTitle + ", ") && n.contains("quincejam"); };
  ASSERT_TRUE(wait_for(*tree, hit, 90s)) << read_file(program.log());

  // Back to the overview, whose header holds the settings; then Cloud backup: signed out, it
  // offers the sign-in.
  auto back = wait_for(*tree, [](const QString& n) { return n == "Back"; }, 10s);
  ASSERT_TRUE(back);
  desktop.click(back->extents);
  auto sign_in = open_sign_in_sheet(desktop, *tree);
  ASSERT_TRUE(sign_in);
  desktop.click(sign_in->extents);
  ASSERT_TRUE(wait_for(*tree, [](const QString& n) { return n == "user@example.com"; }, 60s)) << read_file(program.log());
  // The test's browser opened the sign-in page, not whichever the machine has.
  EXPECT_NE(read_file(opened).find(stand_in.identity_origin()), std::string::npos) << read_file(opened);
  auto done = wait_for(*tree, [](const QString& n) { return n == "Done"; }, 10s);
  if (done) desktop.click(done->extents);
  // The release build names its version; any other build says it is a development build.
  EXPECT_TRUE(tree->find([](const QString& n) { return n == QStringLiteral("Version " NORVANE_UI_VERSION); }));

  // Back on the chats page, a new search right after signing in.
  back = wait_for(*tree, [](const QString& n) { return n == "Back"; }, 10s);
  ASSERT_TRUE(back);
  desktop.click(back->extents);
  browse = wait_for(*tree, [](const QString& n) { return n.startsWith("Browse all ("); }, 10s);
  ASSERT_TRUE(browse);
  desktop.click(browse->extents);
  field = wait_for(*tree, [](const QString& n) { return n == "Search chats"; }, 10s);
  ASSERT_TRUE(field);
  desktop.click(field->extents);
  desktop.key("ctrl+a");
  desktop.key("BackSpace");
  desktop.type("quincejam");
  auto found = wait_for(*tree, hit, 15s);
  desktop.screenshot("4-signed-in-search");
  ASSERT_TRUE(found) << "no hit within 15 s of signing in\n" << read_file(program.log());

  // The summary counts the message hits: the sum of the groups' match counts.
  std::optional<int> summary;
  int matches = 0;
  for (const Seen& seen : tree->showing()) {
    if (auto n = count_in(seen.name, "(\\d+) results?")) summary = n;
    if (auto n = count_in(seen.name, "(\\d+) match(es)?")) matches += *n;
  }
  ASSERT_TRUE(summary);
  EXPECT_GT(*summary, 0);
  EXPECT_EQ(*summary, matches);
  // The command's output reads as text, without the JSON it was recorded in.
  EXPECT_FALSE(tree->find([](const QString& n) { return n.contains("\\n") || n.contains("\"output\""); }));

  // The overview's status says what search just did.
  desktop.key("Escape");
  EXPECT_TRUE(wait_for(*tree, [](const QString& n) { return n == "Local history is ready"; }, 10s));
  desktop.key("ctrl+q");
  EXPECT_EQ(program.process().wait_exit(10s), 0) << read_file(program.log());
}

// "Sign in…" on a machine whose browser does not open (none configured, or one that ends at
// once): the sign-in sheet, where the user pressed it, says why, and offers "Sign in…" again.
TEST_F(ProgramEndToEnd, ASignInWhoseBrowserDoesNotOpenSaysWhyWhereTheUserPressedIt) {
  Desktop& desktop = *desktop_;
  norvane::testing::TemporaryDirectory online("norvane-e2e-online");
  online_service::testing::OnlineStandIn stand_in(online.path());
  // xdg-open's status when the browser it found failed.
  Program program(desktop,
                  {{"NORVANE_API_URL", stand_in.api_origin()},
                   {"NORVANE_IDENTITY_URL", stand_in.identity_origin()},
                   {"PATH", path_with_opener(online.path() / "bin", "exit 4")}});
  pid_t ui = program.ui();
  ASSERT_GT(ui, 0) << read_file(program.log());
  auto tree = desktop.tree_of(ui);
  ASSERT_TRUE(tree) << "the interface never joined the accessibility bus";
  ASSERT_TRUE(wait_for(*tree, [](const QString& n) { return n.startsWith("Browse all ("); }, 60s)) << read_file(program.log());
  auto sign_in = open_sign_in_sheet(desktop, *tree);
  ASSERT_TRUE(sign_in);
  desktop.click(sign_in->extents);
  const QString why = QStringLiteral("could not open the login page: xdg-open ended with exit status: 4");
  auto said = wait_for(*tree, [&](const QString& n) { return n == why; }, 30s);
  desktop.screenshot("10-sign-in-without-browser");
  ASSERT_TRUE(said) << read_file(program.log());
  // It sits under the account row, whose "Sign in…" is offered again.
  auto again = wait_for(*tree, [](const QString& n) { return n == "Sign in\u2026"; }, 10s);
  ASSERT_TRUE(again);
  EXPECT_GT(said->extents.top(), again->extents.bottom());
  EXPECT_NE(read_file(program.log()).find(why.toStdString()), std::string::npos) << read_file(program.log());
  desktop.key("ctrl+q");
  EXPECT_EQ(program.process().wait_exit(10s), 0) << read_file(program.log());
}

// The summary gives the engine's count of every hit, beyond the twenty the list shows, and one hit
// in the singular.
TEST_F(ProgramEndToEnd, TheSummaryCountsEveryHitTheEngineFound) {
  Desktop& desktop = *desktop_;
  Program program(desktop, {}, 0, write_counted_chat);
  pid_t ui = program.ui();
  ASSERT_GT(ui, 0) << read_file(program.log());
  auto tree = desktop.tree_of(ui);
  ASSERT_TRUE(tree) << "the interface never joined the accessibility bus";
  auto browse = wait_for(*tree, [](const QString& n) { return n.startsWith("Browse all (") && n != "Browse all (0)"; }, 60s);
  ASSERT_TRUE(browse) << read_file(program.log());
  desktop.screenshot("9-count-overview");
  desktop.click(browse->extents);
  auto field = wait_for(*tree, [](const QString& n) { return n == "Search chats"; }, 10s);
  ASSERT_TRUE(field);
  desktop.click(field->extents);
  struct Case {
    std::string word;
    QString summary;
  };
  for (const Case& c : {Case{"zephyrmark", "57 results, 20 shown"}, Case{"lonequince", "1 result"}}) {
    desktop.key("ctrl+a");
    desktop.key("BackSpace");
    desktop.type(c.word);
    auto summary = wait_for(*tree, [&](const QString& n) { return n == c.summary; }, 120s);
    desktop.screenshot("9-count-" + c.word);
    EXPECT_TRUE(summary) << c.word << "\n" << read_file(program.log());
  }
  desktop.key("ctrl+q");
  EXPECT_EQ(program.process().wait_exit(10s), 0) << read_file(program.log());
}

// Screen readers read the interface while search results are replaced: one listens to the
// interface's events, walks the tree as the results arrive and asks again about what it read
// before; another, in its own process, walks the tree without pause, asking each object for its
// number of children and then for each child by index, while the pages' heights change under it.
// Twenty searches later the interface and the service still run.
TEST_F(ProgramEndToEnd, AScreenReaderReadingWhileResultsAreReplacedLeavesTheInterfaceRunning) {
  Desktop& desktop = *desktop_;
  Program program(desktop);
  pid_t ui = program.ui();
  ASSERT_GT(ui, 0) << read_file(program.log());
  auto tree = desktop.tree_of(ui);
  ASSERT_TRUE(tree) << "the interface never joined the accessibility bus";
  ASSERT_TRUE(tree->listen());
  Process reader({NORVANE_BIN_DIR "/e2e-reader", desktop.a11y_address(), tree->service().toStdString()}, desktop.env(),
                 3);
  ASSERT_EQ(reader.report_line(), "walked");
  auto browse = wait_for(*tree, [](const QString& n) { return n.startsWith("Browse all (") && n != "Browse all (0)"; }, 60s);
  ASSERT_TRUE(browse) << read_file(program.log());
  desktop.click(browse->extents);
  auto field = wait_for(*tree, [](const QString& n) { return n == "Search chats"; }, 10s);
  ASSERT_TRUE(field);
  desktop.click(field->extents);

  // Words of the generated chats; each search shows other hits than the one before.
  const std::vector<std::string> words = {"header", "missing", "build", "fails", "parser",
                                          "because", "ctest", "again", "fix", "run"};
  std::vector<Seen> earlier;
  for (int search = 0; search < 20; ++search) {
    const std::string& word = words[std::size_t(search) % words.size()];
    desktop.key("ctrl+a");
    desktop.key("BackSpace");
    desktop.type(word);
    const QString shown = QString::fromStdString(word);
    bool found = eventually(
        [&] {
          if (!running(ui)) return true;
          tree->follow_events();
          tree->ask_again(earlier);
          tree->follow_events();
          std::vector<Seen> now = tree->showing();
          bool hit = false;
          for (const Seen& seen : now) hit = hit || (seen.name.contains(", ") && seen.name.contains(shown, Qt::CaseInsensitive));
          earlier = std::move(now);
          return hit;
        },
        search == 0 ? 120s : 20s);
    ASSERT_TRUE(running(ui)) << "the interface ended during search " << search + 1 << "\n" << read_file(program.log());
    EXPECT_TRUE(found) << "no hit for " << word;
  }
  EXPECT_TRUE(running(reader.pid())) << "the reader stopped walking";
  EXPECT_TRUE(running(program.process().pid()));
  EXPECT_EQ(read_file(program.log()).find("native UI exited"), std::string::npos) << read_file(program.log());
  desktop.key("ctrl+q");
  EXPECT_EQ(program.process().wait_exit(10s), 0) << read_file(program.log());
}

// Chats are told apart by their first request, and an unreadable chat's error names its file.
TEST_F(ProgramEndToEnd, ChatsShowTheirFirstRequestAndAnUnreadableOneIsNamed) {
  Desktop& desktop = *desktop_;
  fs::path unreadable;
  Program program(desktop, {}, 0, [&](const fs::path& home) {
    write_recent_codex_chat(home);
    unreadable = write_unreadable_chat(home);
  });
  pid_t ui = program.ui();
  ASSERT_GT(ui, 0) << read_file(program.log());
  auto tree = desktop.tree_of(ui);
  ASSERT_TRUE(tree) << "the interface never joined the accessibility bus";
  EXPECT_TRUE(wait_for(*tree, [](const QString& n) { return n.contains(kRequestTitle); }, 60s)) << read_file(program.log());
  desktop.screenshot("5-overview-titles");
  EXPECT_FALSE(tree->find([](const QString& n) { return n.startsWith("Codex chat"); }));

  auto failed = wait_for(*tree, [](const QString& n) { return n == "Local indexing failed"; }, 120s);
  desktop.screenshot("6-indexing-failed");
  ASSERT_TRUE(failed) << read_file(program.log());
  auto status = tree->find([](const QString& n) { return n == "Status"; });
  ASSERT_TRUE(status);
  desktop.click(status->extents);
  auto view = wait_for(*tree, [](const QString& n) { return n == "View Error"; }, 10s);
  ASSERT_TRUE(view);
  desktop.click(view->extents);
  const QString file = QString::fromStdString(unreadable.native());
  auto error = wait_for(*tree, [&](const QString& n) { return n.contains(file) && n.contains("summary"); }, 10s);
  desktop.screenshot("7-error");
  EXPECT_TRUE(error) << "no error names " << unreadable;
  desktop.key("ctrl+q");
  EXPECT_EQ(program.process().wait_exit(10s), 0) << read_file(program.log());
}

// A second Norvane on the ports of a running one says so once, naming the port, and its pages
// show that instead of loading for ever.
TEST_F(ProgramEndToEnd, ASecondInstanceOnTheSamePortsSaysWhyOnce) {
  Desktop& desktop = *desktop_;
  Program first(desktop);
  pid_t first_ui = first.ui();
  ASSERT_GT(first_ui, 0) << read_file(first.log());
  auto first_tree = desktop.tree_of(first_ui);
  ASSERT_TRUE(first_tree);
  ASSERT_TRUE(wait_for(*first_tree, [](const QString& n) { return n.startsWith("Browse all ("); }, 60s));
  ASSERT_TRUE(eventually([&] { return read_file(first.log()).find("search service ready") != std::string::npos; }, 60s))
      << read_file(first.log());

  Program second(desktop, {}, first.ports());
  pid_t ui = second.ui();
  ASSERT_GT(ui, 0) << read_file(second.log());
  auto tree = desktop.tree_of(ui);
  ASSERT_TRUE(tree);
  auto why = wait_for(*tree, [](const QString& n) { return n.contains("already in use"); }, 60s);
  desktop.screenshot("8-second-instance");
  ASSERT_TRUE(why) << read_file(second.log());
  EXPECT_EQ(why->name.count("already in use"), 1) << why->name.toStdString();
  EXPECT_TRUE(why->name.contains(QString::number(first.ports() + 3)) || why->name.contains(QString::number(first.ports())))
      << why->name.toStdString();
  EXPECT_TRUE(why->name.contains("another Norvane")) << why->name.toStdString();
  EXPECT_FALSE(tree->find([](const QString& n) { return n == "Finding chats\u2026" || n.startsWith("Loading"); }));
}
}  // namespace
}  // namespace norvane::ui

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A write to an interface that has ended fails instead of ending the test.
  ::signal(SIGPIPE, SIG_IGN);
  // Qt's D-Bus needs an application object; no display is needed by the test itself.
  QCoreApplication application(argc, argv);
  return RUN_ALL_TESTS();
}

#include "program_e2e_test.moc"
