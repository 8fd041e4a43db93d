/*
 * Appends plain lines to the diagnostic log, opening the file anew for each message and falling
 * back to standard error when it cannot be written. install_panic_logger builds a PanicState with
 * every signal line prebuilt, publishes it through g_panic and, on the first install only, hooks
 * std::terminate and the five fatal signals while saving what was there before. When one of them
 * fires, the handler writes a single line, guarded by g_panicked so only the first panic writes,
 * and then hands control to the saved handler.
 */
#include "macos/diagnostic_log.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "common/os_error.h"
#include "desktop-common/state/private_directory.h"

namespace norvane::macos {
namespace {

// O_APPEND puts each write at the current end even with both processes writing; O_NOFOLLOW refuses
// a symbolic link as the final path part; O_CLOEXEC keeps the descriptor out of spawned programs.
constexpr int kLogFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
constexpr mode_t kLogMode = 0600;

// Writes all of `data`; false on a failure, with errno set.
bool write_all(int fd, const char* data, std::size_t size) {
  // write may take fewer bytes than asked, so the loop advances past what was written; an EINTR
  // interruption is retried rather than treated as a failure.
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void report_unwritten(std::string_view line, const Error& failure) {
  std::cerr << line << "\nCould not write the diagnostic log: " << failure.chain() << "\n" << std::flush;
}

// --- Panic logger --------------------------------------------------------------------------------

constexpr std::array<int, 5> kFatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::array<const char*, 5> kFatalSignalNames{"SIGSEGV", "SIGBUS", "SIGILL", "SIGFPE", "SIGABRT"};

// Everything the handlers need, prepared before any signal can arrive: they must not allocate.
struct PanicState {
  std::string log;
  std::string directory;
  std::string label;
  // Indexed in parallel with kFatalSignals; each line already ends in LF because the handler
  // writes it exactly as stored.
  std::array<std::string, kFatalSignals.size()> signal_lines;
  std::array<struct sigaction, kFatalSignals.size()> previous{};
  std::terminate_handler previous_terminate = nullptr;
};

// Atomic so a handler on any thread reads a whole pointer; it always points at the latest install.
std::atomic<PanicState*> g_panic{nullptr};
std::mutex g_install_mutex;
// Every state ever installed stays alive: a handler may still be reading an older one.
std::vector<std::unique_ptr<PanicState>>& installed_states() {
  // Allocated and never freed, so no state is destroyed during exit while a handler might still
  // read it.
  static auto* states = new std::vector<std::unique_ptr<PanicState>>;
  return *states;
}
// Set once a panic has been written, so the abort that follows an uncaught exception, or a second
// fault, is passed on without a second line.
std::atomic<bool> g_panicked{false};

// Fills the buffer from its right end without allocating. For 13: '3' goes to digits[23] (n=1,
// v=1), then '1' to digits[22] (n=2, v=0), and the two bytes from digits+22 are written.
void write_decimal(int fd, long value) {
  char digits[24];
  std::size_t n = 0;
  unsigned long v = value < 0 ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
  do {
    digits[sizeof digits - 1 - n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0 && n < sizeof digits);
  if (value < 0) (void)!::write(fd, "-", 1);
  (void)!::write(fd, digits + sizeof digits - n, n);
}

// Async-signal-safe: mkdir, open, write and close only.
void write_panic_line(const PanicState& state, const std::string& line) {
  ::mkdir(state.directory.c_str(), 0700);
  // The directory is made again because it may have been removed since install; a failed mkdir is
  // ignored and open decides the outcome.
  int fd = ::open(state.log.c_str(), kLogFlags, kLogMode);
  int error = 0;
  if (fd >= 0) {
    if (!write_all(fd, line.data(), line.size())) error = errno;
    ::close(fd);
  } else {
    error = errno;
  }
  // On failure, the panic line itself and the errno number still reach standard error.
  if (error == 0) return;
  static constexpr char kFallback[] = "Could not write the diagnostic log: os error ";
  (void)write_all(STDERR_FILENO, line.data(), line.size());
  (void)write_all(STDERR_FILENO, kFallback, sizeof kFallback - 1);
  write_decimal(STDERR_FILENO, error);
  (void)write_all(STDERR_FILENO, "\n", 1);
}

void on_fatal_signal(int signal, siginfo_t* info, void* context) {
  int saved_errno = errno;
  PanicState* state = g_panic;
  std::size_t index = 0;
  while (index < kFatalSignals.size() && kFatalSignals[index] != signal) ++index;
  if (state == nullptr || index == kFatalSignals.size()) return;
  // exchange lets only the first panic across all threads write a line.
  if (!g_panicked.exchange(true)) write_panic_line(*state, state->signal_lines[index]);
  // Hand the signal to whoever had it before (a sanitizer, or the default action).
  const struct sigaction& previous = state->previous[index];
  errno = saved_errno;
  // A previous handler installed with SA_SIGINFO expects the three-argument form, so it gets the
  // original info and context.
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  // Neither default nor ignored means a plain one-argument handler, which is called directly.
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  ::sigaction(signal, &previous, nullptr);
  ::raise(signal);
}

// Rethrowing is the only way to learn the exception's type; std::exception types contribute their
// what() text.
std::string uncaught_description() {
  std::exception_ptr current = std::current_exception();
  if (!current) return "terminate called without an active exception";
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return std::string("uncaught exception: ") + e.what();
  } catch (...) {
    return "uncaught exception of unknown type";
  }
}

// Runs in ordinary context, not in a signal handler, so it may allocate and use append_log.
void on_terminate() {
  PanicState* state = g_panic;
  if (state != nullptr && !g_panicked.exchange(true)) {
    std::string line = state->label + " panicked: " + uncaught_description();
    if (Status written = append_log(state->log, line); !written) report_unwritten(line, written.error());
  }
  std::terminate_handler previous = state != nullptr ? state->previous_terminate : nullptr;
  if (previous != nullptr) previous();
  // Reached if the previous terminate handler returns. The SIGABRT that abort raises finds
  // g_panicked set and is passed on without a second line.
  std::abort();
}

}  // namespace

Result<int> open_log(const std::filesystem::path& log) {
  // A bare file name has no parent, so no directory is created for it.
  if (log.has_parent_path()) NORVANE_CHECK(desktop::private_directory::create(log.parent_path()));
  int fd = ::open(log.c_str(), kLogFlags, kLogMode);
  if (fd < 0) return Unexpected(os_error(errno));
  return fd;
}

Status append_log(const std::filesystem::path& log, std::string_view message) {
  int fd = NORVANE_TRY(open_log(log));
  std::string line(message);
  line.push_back('\n');
  bool written = write_all(fd, line.data(), line.size());
  // errno is captured before close, which could overwrite it.
  int error = errno;
  ::close(fd);
  if (!written) return Unexpected(os_error(error));
  return {};
}

void record_failure(const std::filesystem::path& log, std::string_view label, const Error& error) {
  std::string line = std::string(label) + " stopped: " + error.chain();
  if (Status written = append_log(log, line); !written) report_unwritten(line, written.error());
}

void install_panic_logger(std::filesystem::path log, std::string_view label) {
  // Serializes installs so two callers cannot both see no earlier state and both hook the signals.
  std::lock_guard lock(g_install_mutex);
  auto* state = installed_states().emplace_back(std::make_unique<PanicState>()).get();
  state->log = log.native();
  state->directory = log.parent_path().native();
  state->label = std::string(label);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    state->signal_lines[i] = state->label + " panicked: fatal signal " + std::to_string(kFatalSignals[i]) + " (" +
                             kFatalSignalNames[i] + ")\n";
  }
  PanicState* old = g_panic.load();
  if (old != nullptr) {
    // Installed again: keep chaining to the handlers from before the first install.
    state->previous = old->previous;
    state->previous_terminate = old->previous_terminate;
  } else {
    state->previous_terminate = std::get_terminate();
  }
  // Published before the handlers are hooked, so a signal arriving right after sigaction already
  // finds the state.
  g_panic.store(state);
  if (old == nullptr) {
    std::set_terminate(on_terminate);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
      struct sigaction action {};
      action.sa_sigaction = on_fatal_signal;
      // SA_ONSTACK runs the handler on an alternate signal stack when the thread has one, which a
      // stack-overflow SIGSEGV needs.
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      ::sigaction(kFatalSignals[i], &action, &state->previous[i]);
    }
  }
}

}  // namespace norvane::macos
