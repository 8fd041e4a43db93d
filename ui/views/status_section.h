#pragma once

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "ui/model/app_status.h"
#include "ui/records/snapshot.h"
#include "ui/views/plain_label.h"

namespace norvane::ui {

class AppModel;
class SymbolView;
class TurboSwitch;

// The Turbo load as the status shows it: "13% CPU" and "1.2 GB RAM".
struct TurboPresentation {
  std::string cpu;
  std::string memory;
  friend bool operator==(const TurboPresentation&, const TurboPresentation&) = default;
};
TurboPresentation turbo_presentation(const TurboIndexing& turbo);

// One expanded status area: a symbol column, a caption, a title row with a leading and a trailing
// slot, the detail sentence, and a slot below it. The slots belong to whoever fills them.
class StatusSection : public QWidget {
 public:
  explicit StatusSection(QWidget* parent = nullptr);
  void set(const QString& label, const QString& symbol, const QString& title, const QString& detail, bool large_text);

  QString title() const { return title_->full_text(); }
  const ClampedLabel* title_label() const { return title_; }
  QString detail() const { return detail_->text(); }
  QHBoxLayout* leading() const { return leading_; }
  QHBoxLayout* trailing() const { return trailing_; }
  QVBoxLayout* details() const { return details_; }

 private:
  SymbolView* symbol_;
  PlainLabel* label_;
  ClampedLabel* title_;
  PlainLabel* detail_;
  QHBoxLayout* leading_;
  QHBoxLayout* trailing_;
  QVBoxLayout* details_;
};

// What one status area shows, as the overview computes it from the model.
struct StatusDetailsData {
  QString label;
  QString symbol;
  AppStatus status;
  bool large_text = false;
  std::optional<ProgressCount> progress;
  std::vector<StatusMetric> metrics;
  std::optional<std::string> diagnostic;
  bool can_view_error = false;
  std::optional<TurboPresentation> turbo;
  // The Turbo binding's current value; none when there is no binding.
  std::optional<bool> turbo_enabled;
  bool turbo_interactive = false;

  // True exactly for a local status in the working phase.
  bool turbo_available() const;
  friend bool operator==(const StatusDetailsData&, const StatusDetailsData&) = default;
};

// A local or service line as the overview passes it: its progress, metrics and error, with
// "View Error" opening the error page.
StatusDetailsData status_details_data(const AppModel& model, const QString& label, const QString& symbol,
                                      const AppStatus& status, std::optional<TurboPresentation> turbo,
                                      std::optional<bool> turbo_enabled, bool turbo_interactive);

// A StatusSection filled from one status: indicator, Turbo switch, action button, Turbo load,
// metrics grid, "View Error" and progress bar. Its content is rebuilt only when its data changes.
class StatusDetails : public QWidget {
 public:
  struct Calls {
    std::function<void(const StatusAction&)> perform;
    std::function<void()> view_error;
    std::function<void(bool)> set_turbo;
  };
  StatusDetails(Calls calls, QWidget* parent = nullptr);
  void set(const StatusDetailsData& data);

  StatusSection* section() const { return section_; }
  TurboSwitch* turbo_switch() const { return turbo_switch_; }
  QPushButton* action_button() const { return action_; }
  // Every "View Error" button now shown, in the grid or below it.
  std::vector<QPushButton*> view_error_buttons() const;
  QWidget* turbo_load() const { return turbo_load_; }
  QProgressBar* progress_bar() const { return progress_; }
  // "working", "attention" or "" for the leading indicator shown.
  QString indicator() const;

 private:
  void rebuild();

  Calls calls_;
  std::optional<StatusDetailsData> data_;
  StatusSection* section_;
  TurboSwitch* turbo_switch_ = nullptr;
  QPushButton* action_ = nullptr;
  QWidget* turbo_load_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QWidget* indicator_ = nullptr;
  QWidget* details_body_ = nullptr;
};

}  // namespace norvane::ui
