/*
 * Tests running child processes. run_with_timeout is checked for exit status, signals, overruns,
 * captured output, stdin feeding, and start or wait failures. Child is checked for asynchronous
 * waits, group kills, reaping on drop, passing given descriptors and signalling through pidfds.
 * send_signal is checked for refusing ids that name many processes. Real programs are run, and
 * results are compared by their status strings. One test changes the process-wide SIGCHLD
 * disposition and restores it as soon as its run returns.
 */
#include "async/child_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "async/detail/output_capture.h"
#include "async/runtime.h"
#include "async/time.h"
#include "common/tests/temporary_directory.h"

namespace norvane::async {
namespace {

using namespace std::chrono_literals;

// The shell interprets script; the printf case below shows that arguments given directly reach the
// program unexpanded.
Command sh(std::string script) { return Command{.program = "/bin/sh", .args = {"-c", std::move(script)}}; }

struct RunCase {
  const char* name;
  Command command;
  std::string expected_status;  // "" when the run must time out
  std::string expected_stdout;
  std::string expected_stderr;
};

TEST(RunWithTimeout, ReportsExitSignalOrOverrun) {
  const RunCase cases[] = {
      {"output captured", sh("echo out; echo err >&2"), "exit status: 0", "out\n", "err\n"},
      {"exit status", sh("exit 3"), "exit status: 3", "", ""},
      {"signal", sh("kill -KILL $$"), "signal: 9 (SIGKILL)", "", ""},
      {"hangs past the bound", sh("echo started; exec sleep 60"), "", "started\n", ""},
      {"arguments are not interpreted",
       Command{.program = "printf", .args = {"%s|", "$HOME", "*", "a b;c"}}, "exit status: 0",
       "$HOME|*|a b;c|", ""},
      {"clean environment", Command{.program = "/usr/bin/env", .env = std::vector<std::string>{"ONLY=1"}},
       "exit status: 0", "ONLY=1\n", ""},
      {"working directory", Command{.program = "/bin/pwd", .cwd = "/"}, "exit status: 0", "/\n", ""},
      {"stdin is /dev/null", Command{.program = "cat"}, "exit status: 0", "", ""},
  };
  // SCOPED_TRACE labels each failure with its case name, since every case runs inside this one
  // test.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases expected to overrun get a 300 ms bound and the rest get 60 s, so a normal case can
    // reach its bound only by hanging.
    auto out = run_with_timeout(c.command, c.expected_status.empty() ? 300ms : 60s);
    ASSERT_TRUE(out.ok()) << out.error().error.chain();
    // An empty expected status marks an overrun; such a run may still carry output written before
    // the bound, as the started line shows.
    EXPECT_EQ(out->timed_out(), c.expected_status.empty());
    // The status string is compared only when a status was reported.
    if (out->status) {
      EXPECT_EQ(out->status->to_string(), c.expected_status);
    }
    EXPECT_EQ(out->stdout_data, c.expected_stdout);
    EXPECT_EQ(out->stderr_data, c.expected_stderr);
  }
}

// Dead or a zombie waiting to be reaped by init.
bool is_running(pid_t pid) {
  // A missing or unreadable stat file counts as not running.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The state letter follows the ") " after the command name; rfind finds the last parenthesis,
  // because the name itself may contain one, and a Z there marks a zombie.
  auto end_of_name = line.rfind(')');
  return end_of_name != std::string::npos && line.substr(end_of_name + 2, 1) != "Z";
}

TEST(RunWithTimeout, OverrunKillsTheWholeGroupItLeads) {
  // The shell prints the background sleep's pid and then waits for it, so the overrun happens
  // while the sleep is alive in the shell's group.
  Command command = sh("sleep 600 & echo $!; wait");
  // Leading its own group lets the overrun kill reach the sleep as well as the shell.
  command.new_process_group = true;
  auto out = run_with_timeout(command, 300ms);
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->timed_out());
  ASSERT_FALSE(out->stdout_data.empty());
  // stoi reads the printed pid and stops at the trailing newline.
  pid_t descendant = std::stoi(out->stdout_data);
  // SIGKILL is delivered asynchronously; a survivor would still be running after minutes.
  for (int i = 0; i < 6000 && is_running(descendant); ++i) std::this_thread::sleep_for(10ms);
  // The loop above polls at most 6000 times 10 ms, one minute in all, before this final check.
  EXPECT_FALSE(is_running(descendant));
}

TEST(RunWithTimeout, FeedsStdinAndBoundsCapture) {
  Command cat{.program = "cat", .stdin_mode = InputMode::pipe};
  // The 300000 bytes of input far exceed the 1000-byte capture limit, so cat can only finish if
  // its output keeps being read past the limit, which the success check shows.
  std::string input(300000, 'x');
  auto out = run_with_timeout(cat, 60s, RunLimits{.stdin_data = input, .capture_limit = 1000});
  ASSERT_TRUE(out.ok());
  EXPECT_TRUE(out->status && out->status->success()) << "the child was never blocked on output";
  // Only the first 1000 bytes are kept and the flag records that more came; nothing was written to
  // stderr, so its flag stays false.
  EXPECT_EQ(out->stdout_data, std::string(1000, 'x'));
  EXPECT_TRUE(out->stdout_truncated);
  EXPECT_FALSE(out->stderr_truncated);
}

TEST(RunWithTimeout, ChildThatStopsReadingDoesNotHurtUs) {
  Command head{.program = "head", .args = {"-c", "1"}, .stdin_mode = InputMode::pipe};
  // head reads one byte and exits, leaving most of the 1048576 bytes unwritten; the run must still
  // succeed instead of failing on the closed pipe.
  auto out = run_with_timeout(head, 60s, RunLimits{.stdin_data = std::string(1 << 20, 'y')});
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->stdout_data, "y");
}

TEST(RunWithTimeout, MissingProgramFailsToStart) {
  auto out = run_with_timeout(Command{.program = "/nonexistent/tool"}, 60s);
  ASSERT_FALSE(out.ok());
  // A program that cannot be executed is a start error, whose chain names the path and gives the
  // OS message.
  EXPECT_EQ(out.error().kind, RunError::Kind::start);
  EXPECT_EQ(out.error().error.chain(), "could not start /nonexistent/tool: No such file or directory (os error 2)");
}

TEST(RunWithTimeout, AChildWhoseEndingCannotBeLearnedIsAWaitFailure) {
  // With SIGCHLD ignored the system reaps children itself, so asking for the status fails.
  struct sigaction ignore {}, saved {};
  ignore.sa_handler = SIG_IGN;
  // The old disposition is saved and restored right after the run, before any assertion can return
  // early and leave SIGCHLD ignored for later tests.
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &saved), 0);
  auto out = run_with_timeout(sh("exit 0"), 60s);
  ::sigaction(SIGCHLD, &saved, nullptr);
  ASSERT_FALSE(out.ok());
  // The child did run, but its status could not be collected, so this is a wait error rather than
  // a start error.
  EXPECT_EQ(out.error().kind, RunError::Kind::wait);
  EXPECT_EQ(out.error().error.chain(), "could not wait for /bin/sh: No child processes (os error 10)");
}

TEST(OutputCapture, AFailedReadIsAnErrorNotTheEndOfOutput) {
  // A terminal whose other side is closed fails reads with EIO, which a pipe never does.
  UniqueFd main(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(main);
  ASSERT_EQ(::grantpt(main.get()), 0);
  ASSERT_EQ(::unlockpt(main.get()), 0);
  UniqueFd side(::open(::ptsname(main.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(side);
  // Closing the terminal's other side is what makes the following read fail.
  side.reset();
  ::fcntl(main.get(), F_SETFL, O_NONBLOCK);
  std::string data;
  bool truncated = false;
  detail::OutputCapture capture{std::move(main), &data, &truncated};
  // The descriptor was made non-blocking above, so this read cannot hang the test.
  auto read = capture.read_available(100);
  ASSERT_FALSE(read.ok()) << "taken for the end of output";
  EXPECT_EQ(read.error().message(), "Input/output error (os error 5)");
  EXPECT_FALSE(capture.fd) << "a failed stream is closed";
}

TEST(RunWithTimeout, AsyncFormRunsOnTheBlockingPool) {
  Runtime runtime(1, 1);
  // block_on wraps run_with_timeout_async's own result in a task outcome, so both levels must be
  // ok before the output is read.
  auto outcome = runtime.block_on(run_with_timeout_async(runtime.blocking_pool(), sh("echo hi"), 60s));
  ASSERT_TRUE(outcome.ok());
  ASSERT_TRUE(outcome.value().ok());
  EXPECT_EQ(outcome.value()->stdout_data, "hi\n");
}

TEST(Child, WaitAsyncReportsTheEndWithoutBlockingAThread) {
  Runtime runtime(1);
  auto exits = Child::spawn(sh("exit 4"));
  auto hangs = Child::spawn(Command{.program = "sleep", .args = {"60"}});
  ASSERT_TRUE(exits.ok() && hangs.ok());
  auto body = [&]() -> boost::asio::awaitable<std::string> {
    auto first = co_await exits->wait_async();
    // The 50 ms timeout is expected to end the wait on the sleeping child with "deadline has
    // elapsed" while the child keeps running; it is then killed and waited for again.
    auto bounded = co_await timeout(50ms, hangs->wait_async());
    (void)hangs->kill(SIGKILL);
    auto killed = co_await hangs->wait_async();
    co_return first->to_string() + ", " + (bounded.ok() ? "ended" : message(bounded.error())) +
        ", " + killed->to_string();
  };
  auto outcome = runtime.block_on(body());
  ASSERT_TRUE(outcome.ok());
  EXPECT_EQ(outcome.value(), "exit status: 4, deadline has elapsed, signal: 9 (SIGKILL)");
}

TEST(Child, AnExitedGroupLeaderIsNotReapedSoItsGroupCanStillBeKilled) {
  Runtime runtime(1);
  // The leader leaves a member behind that holds its output open.
  auto leader = Child::spawn(Command{.program = "/bin/sh",
                                     .args = {"-c", "sleep 60 & exit 3"},
                                     .stderr_mode = OutputMode::null,
                                     .new_process_group = true});
  ASSERT_TRUE(leader.ok());
  // wait_exited_async is expected to learn of the exit without reaping, so the leader stays a
  // zombie and its id still names the group for the kill below.
  auto exited = runtime.block_on(leader->wait_exited_async());
  ASSERT_TRUE(exited.ok() && exited.value().ok());
  EXPECT_EQ(::kill(leader->pid(), 0), 0) << "a zombie still holds the id";
  auto has_exited = leader->has_exited();
  ASSERT_TRUE(has_exited.ok());
  EXPECT_TRUE(*has_exited);

  // The group kill ends the background sleep, the last holder of the output pipe, so the read
  // below sees end of file.
  ASSERT_TRUE(leader->kill(SIGKILL, true).ok());
  auto output = leader->take_stdout();
  char byte;
  EXPECT_EQ(::read(output.get(), &byte, 1), 0) << "the member is gone, so its output is closed";
  // wait then reaps the zombie and still reports the leader's own status, exit 3.
  auto status = leader->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->to_string(), "exit status: 3");
}

TEST(Child, DroppingARunningChildKillsAndReapsIt) {
  pid_t pid;
  {
    auto child = Child::spawn(Command{.program = "sleep", .args = {"60"}});
    ASSERT_TRUE(child.ok());
    pid = child->pid();
    // try_wait on a running child yields an ok result holding no status.
    auto running = child->try_wait();
    ASSERT_TRUE(running.ok());
    EXPECT_FALSE(running->has_value());
  }
  // Signal 0 fails once the pid is neither a process nor a zombie, which shows that leaving the
  // scope both killed and reaped the child.
  EXPECT_NE(::kill(pid, 0), 0) << "no process and no zombie is left";
}

TEST(Child, GivenDescriptorsAreItsStandardStreamsAndNoOtherIsInherited) {
  norvane::testing::TemporaryDirectory scratch("child-fd-test");
  const std::filesystem::path& dir = scratch.path();
  std::ofstream(dir / "in") << "from the file\n";
  UniqueFd in(::open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC));
  // stdout and stderr both go to this one descriptor, so the file holds cat's output, err and the
  // leak check in the order they were written.
  UniqueFd out(::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  UniqueFd leaky(::open("/dev/null", O_RDONLY));  // no close-on-exec
  ASSERT_TRUE(in && out && leaky);
  // The script tests through /proc/self/fd whether leaky's descriptor number is open in the child.
  Command command = sh("cat; echo err >&2; [ -e /proc/self/fd/" + std::to_string(leaky.get()) +
                       " ] && echo leaked || echo closed");
  command.stdin_mode = InputMode::fd;
  command.stdin_fd = in.get();
  command.stdout_mode = command.stderr_mode = OutputMode::fd;
  command.stdout_fd = command.stderr_fd = out.get();
  auto child = Child::spawn(command);
  ASSERT_TRUE(child.ok()) << child.error().chain();
  EXPECT_EQ(child->wait()->to_string(), "exit status: 0");
  std::ifstream written(dir / "out");
  std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "from the file\nerr\nclosed\n");
}

TEST(Child, AnotherThreadSignalsItThroughADuplicateOfItsPidfd) {
  auto child = Child::spawn(Command{.program = "sleep", .args = {"60"}});
  ASSERT_TRUE(child.ok());
  ASSERT_GE(child->pidfd(), 0) << "this system has pidfds";
  // F_DUPFD_CLOEXEC gives the other thread its own descriptor for the same process, closed on
  // exec.
  UniqueFd pidfd(::fcntl(child->pidfd(), F_DUPFD_CLOEXEC, 0));
  std::thread([&] { EXPECT_TRUE(send_signal(child->pid(), pidfd.get(), SIGKILL).ok()); }).join();
  EXPECT_EQ(child->wait()->to_string(), "signal: 9 (SIGKILL)");
  // Reaped: the id is free for reuse, but the pidfd still names the ended child.
  EXPECT_FALSE(send_signal(child->pid(), pidfd.get(), SIGTERM).ok());
  // The child object itself reports success when signalling its own reaped process.
  EXPECT_TRUE(child->kill(SIGTERM).ok()) << "signalling a reaped child does nothing";
}

TEST(Child, AChildMovedFromNeitherWaitsForNorSignalsAnyOtherProcess) {
  Runtime runtime(1);
  auto bystander = Child::spawn(Command{.program = "/bin/true"});
  Command leader{.program = "sleep", .args = {"60"}, .new_process_group = true};
  auto moved = Child::spawn(leader);
  ASSERT_TRUE(bystander.ok() && moved.ok());
  // The bystander has ended but is not reaped: a wait for "any child" would take it.
  siginfo_t info{};
  // WNOWAIT confirms the exit but leaves the bystander unreaped, so only its own wait should
  // consume it.
  ASSERT_EQ(::waitid(P_PID, bystander->pid(), &info, WEXITED | WNOWAIT), 0);

  // After the move, moved owns no process: its waits fail and it no longer leads a group.
  Child owner = std::move(*moved);
  EXPECT_TRUE(owner.leads_group());
  EXPECT_FALSE(moved->leads_group());
  EXPECT_FALSE(moved->try_wait().ok());
  EXPECT_FALSE(moved->wait().ok());
  auto waited = runtime.block_on(moved->wait_async());
  ASSERT_TRUE(waited.ok());
  EXPECT_FALSE(waited.value().ok());
  // Signal 0 only checks; nothing is sent even where the old code would have aimed at -1.
  EXPECT_TRUE(moved->kill(0).ok());
  EXPECT_TRUE(moved->kill(0, /*group=*/true).ok());

  // None of the moved-from child's waits may have reaped the bystander, which its own wait still
  // finds with exit status 0.
  auto ended = bystander->wait();
  ASSERT_TRUE(ended.ok()) << "the bystander was reaped by someone else: " << ended.error().chain();
  EXPECT_EQ(ended->to_string(), "exit status: 0");
  // The group kill ends the sleep that owner still owns, and its wait reports the signal.
  EXPECT_TRUE(owner.kill(SIGKILL, /*group=*/true).ok());
  EXPECT_EQ(owner.wait()->to_string(), "signal: 9 (SIGKILL)");
}

TEST(SendSignal, RefusesIdsThatNameAGroupOrEveryProcess) {
  // Under kill(2), 0 names the caller's own group and -1 every process it may signal, so
  // send_signal must refuse both, even for signal 0.
  for (pid_t pid : {0, -1}) {
    auto sent = send_signal(pid, -1, 0);
    ASSERT_FALSE(sent.ok()) << pid;
    EXPECT_EQ(sent.error().message(), "refusing to signal process id " + std::to_string(pid));
  }
}

}  // namespace
}  // namespace norvane::async
