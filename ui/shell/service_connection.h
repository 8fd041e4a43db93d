#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>

#include "common/parser/line_splitter.h"
#include "ui/model/app_model.h"

namespace norvane::ui {

// The interface's link to the service: one whole snapshot per line on `input_fd`, one action per
// line on `output_fd`. Each line is decoded with a fresh decoder, published to the model and then
// announced, before the next line is looked at. The link ends for good at the end of input or at
// its first failure; it never reconnects. After a failure the input is still drained, unread,
// so that its end is noticed, and actions are still written, so that a `quit` reaches the service.
class ServiceConnection : public QObject {
  Q_OBJECT

 public:
  ServiceConnection(int input_fd, int output_fd, AppBuild build, QObject* parent = nullptr);
  ~ServiceConnection() override;

  AppModel& model() { return *model_; }
  // Starts watching the input; lines are handled on the event loop.
  void start();
  // Writes one action line in one synchronous write loop; a failure ends the link.
  void send(const UiAction& action);
  bool service_stopped() const { return service_stopped_; }

 signals:
  // A snapshot line was decoded and published; the windows and tray act on it.
  void snapshotPublished();
  // The input ended; no alert belongs to this.
  void inputEnded();
  // The first failure of the link, with what went wrong; never emitted twice.
  void disconnected(const QString& reason);
  // A write failed after the link had already failed: nothing can reach the service any more.
  void outputLost();

 private:
  void read_available();
  bool handle_line(std::string_view bytes);
  void fail(const QString& reason);
  void write_failed(const QString& reason);

  int input_fd_;
  int output_fd_;
  std::unique_ptr<SnapshotSource> source_;
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<QSocketNotifier> notifier_;
  common::parser::LineSplitter splitter_;
  bool service_stopped_ = false;
  bool failed_ = false;
  bool output_lost_ = false;
};

}  // namespace norvane::ui
