#pragma once

#include <QString>
#include <cstdio>

namespace norvane::ui {

inline constexpr char kStartupProbeText[] = "status-item-ready\n";

// Tells whoever started us (a test, a launcher) that the tray item has appeared, by writing a
// small file once per process. A failure is reported on `errors` and never retried.
class StartupProbe {
 public:
  explicit StartupProbe(QString destination) : destination_(std::move(destination)) {}

  void record(std::FILE* errors = stderr);
  bool recorded() const { return recorded_; }

 private:
  QString destination_;
  // Set before the write, so a failed write is not tried again.
  bool recorded_ = false;
};

}  // namespace norvane::ui
