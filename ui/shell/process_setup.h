#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace norvane::ui {

// Moves `fd` (the service link's input or output) to a private close-on-exec descriptor and
// points `fd` at /dev/null, so stray library output cannot corrupt the action stream and
// children (such as the browser opener) do not hold the link open. Returns the private copy,
// or -1 when the system refused.
int take_private_copy(int fd);

// Silences Qt's own messages: the interface logs nothing.
void drop_qt_messages();

// SIGTERM, SIGINT and SIGHUP, delivered on the main thread through a pipe; SIGPIPE ignored, so
// a closed output shows up as a failed write.
class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 signals:
  void requested();

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace norvane::ui
