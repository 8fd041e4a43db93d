#pragma once

// A private Secret Service for a test: a throwaway home, a session bus of its own and an
// unlocked gnome-keyring on it. The developer's own bus and keyring are never touched. The
// keyring daemon exits with its bus, which is ended by pid. One session per process: GIO keeps
// its first session-bus connection for the life of the process, so each test that uses one runs
// in a process of its own (ctest runs every test so).

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "desktop-common/account/secret_service_store.h"

namespace norvane::desktop::testing {

class SecretServiceSession {
 public:
  SecretServiceSession() {
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() / ("norvane-secrets-" + std::to_string(random()));
    std::filesystem::create_directories(root_ / "home");
    std::filesystem::create_directories(root_ / "run");
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    set("HOME", (root_ / "home").string());
    set("XDG_RUNTIME_DIR", (root_ / "run").string());
    set("XDG_DATA_HOME", (root_ / "home/.local/share").string());
    set("XDG_CONFIG_HOME", (root_ / "home/.config").string());
    set("XDG_CACHE_HOME", (root_ / "home/.cache").string());
    set("DISPLAY", std::nullopt);
    set("WAYLAND_DISPLAY", std::nullopt);
    FILE* bus = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    if (bus == nullptr) return;
    char address[512] = {0};
    char pid[64] = {0};
    bool read = std::fgets(address, sizeof address, bus) != nullptr && std::fgets(pid, sizeof pid, bus) != nullptr;
    ::pclose(bus);
    if (!read) return;
    std::string text = address;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    bus_pid_ = std::atoi(pid);
    set("DBUS_SESSION_BUS_ADDRESS", text);
    int status = std::system("printf pw | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null");
    ready_ = bus_pid_ > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    disconnect_secret_service();
  }

  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  ~SecretServiceSession() {
    disconnect_secret_service();
    if (bus_pid_ > 0) ::kill(bus_pid_, SIGTERM);
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  bool ready() const { return ready_; }

 private:
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = ::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
  int bus_pid_ = -1;
  bool ready_ = false;
};

}  // namespace norvane::desktop::testing
