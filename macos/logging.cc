#include "macos/logging.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "macos/diagnostic_log.h"

namespace norvane::macos {
namespace {

bool has_target(const spdlog::details::log_msg& msg, std::initializer_list<std::string_view> targets) {
  std::string_view target = event_target(std::string_view(msg.payload.data(), msg.payload.size()));
  return std::find(targets.begin(), targets.end(), target) != targets.end();
}

// Appends each event of target norvane_search to the log, opening the file for that event only.
class LogFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit LogFileSink(std::filesystem::path log) : log_(std::move(log)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (msg.level < spdlog::level::info || !has_target(msg, {"norvane_search"})) return;
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    auto fd = open_log(log_);
    if (!fd) return;  // the event is dropped: logging must never stop the service
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(*fd, data, left);
      if (n <= 0) break;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    ::close(*fd);
  }
  void flush_() override {}

 private:
  std::filesystem::path log_;
};

// Passes the debug targets on to the coloured standard error sink.
class DebugSink final : public spdlog::sinks::sink {
 public:
  explicit DebugSink(std::shared_ptr<spdlog::sinks::sink> inner) : inner_(std::move(inner)) {}

  void log(const spdlog::details::log_msg& msg) override {
    if (msg.level < spdlog::level::debug || !has_target(msg, {"norvane_client", "norvane_desktop_common"})) return;
    inner_->log(msg);
  }
  void flush() override { inner_->flush(); }
  void set_pattern(const std::string& pattern) override { inner_->set_pattern(pattern); }
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
    inner_->set_formatter(std::move(formatter));
  }

 private:
  std::shared_ptr<spdlog::sinks::sink> inner_;
};

}  // namespace

std::string_view event_target(std::string_view message) { return message.substr(0, message.find(':')); }

Status enable_logging(const std::filesystem::path& log, bool debug) {
  int fd = NORVANE_TRY(open_log(log));
  ::close(fd);
  try {
    std::vector<spdlog::sink_ptr> sinks{std::make_shared<LogFileSink>(log)};
    if (debug) {
      const char* no_color = std::getenv("NO_COLOR");
      auto mode = no_color != nullptr && no_color[0] != '\0' ? spdlog::color_mode::never : spdlog::color_mode::always;
      sinks.push_back(std::make_shared<DebugSink>(std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode)));
    }
    auto logger = std::make_shared<spdlog::logger>("norvane", sinks.begin(), sinks.end());
    logger->set_level(debug ? spdlog::level::debug : spdlog::level::info);
    spdlog::set_default_logger(std::move(logger));
  } catch (const std::exception& e) {
    return fail(std::string("could not enable application logging: ") + e.what());
  }
  return {};
}

}  // namespace norvane::macos
