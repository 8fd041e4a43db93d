#include "ui/shell/service_connection.h"

#include <unistd.h>

#include <QPointer>
#include <cerrno>
#include <cstring>

namespace norvane::ui {
namespace {

// What the splitter's callback returns: whether to go on with the next line.
struct Next {
  bool go = true;
  explicit operator bool() const { return go; }
};

QString describe_errno(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

ServiceConnection::ServiceConnection(int input_fd, int output_fd, AppBuild build, QObject* parent)
    : QObject(parent),
      input_fd_(input_fd),
      output_fd_(output_fd),
      source_(std::make_unique<SnapshotSource>(AppSnapshot::initial())),
      model_(std::make_unique<AppModel>([](const UiAction&) {}, std::move(build), source_.get())) {
  // Held weakly: an action sent after the connection is gone is dropped without a report.
  QPointer<ServiceConnection> self(this);
  model_->set_sink([self](const UiAction& action) {
    if (self) self->send(action);
  });
}

ServiceConnection::~ServiceConnection() = default;

void ServiceConnection::start() {
  notifier_ = std::make_unique<QSocketNotifier>(input_fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &ServiceConnection::read_available);
}

void ServiceConnection::read_available() {
  // The notifier says one read will not block; the descriptor stays blocking because a terminal
  // shares its file description with the output.
  char buffer[64 * 1024];
  ssize_t count;
  do {
    count = ::read(input_fd_, buffer, sizeof buffer);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    notifier_->setEnabled(false);
    return fail(describe_errno(errno));
  }
  const auto on_line = [this](const common::parser::Line& line) {
    if (line.too_long) {
      fail(QStringLiteral("the service sent a line longer than %1 bytes").arg(common::parser::kMaxLineBytes));
      return Next{false};
    }
    return Next{handle_line(line.bytes)};
  };
  if (count > 0) {
    // After a failure the rest is read only to notice the end of input.
    if (!failed_) splitter_.push(std::string_view(buffer, static_cast<std::size_t>(count)), on_line);
    return;
  }
  notifier_->setEnabled(false);
  if (!failed_) splitter_.finish(on_line);
  service_stopped_ = true;
  emit inputEnded();
}

bool ServiceConnection::handle_line(std::string_view bytes) {
  if (failed_) return false;
  auto snapshot = decode_snapshot(bytes);
  if (!snapshot) {
    fail(QString::fromStdString(snapshot.error().chain()));
    return false;
  }
  source_->make_adapter().publish(std::move(*snapshot));
  emit snapshotPublished();
  return !failed_;
}

void ServiceConnection::send(const UiAction& action) {
  if (output_lost_) return;
  const std::string line = action.encode() + '\n';
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t count = ::write(output_fd_, line.data() + written, line.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return write_failed(describe_errno(errno));
    written += static_cast<std::size_t>(count);
  }
}

void ServiceConnection::write_failed(const QString& reason) {
  if (!failed_) return fail(reason);
  output_lost_ = true;
  emit outputLost();
}

void ServiceConnection::fail(const QString& reason) {
  if (failed_) return;
  failed_ = true;
  emit disconnected(reason);
}

}  // namespace norvane::ui
