#pragma once

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QPointer>
#include <functional>
#include <memory>

#include "ui/updates/bundle_info.h"
#include "ui/updates/feed_check.h"
#include "ui/updates/update_framework.h"

namespace norvane::ui {

// The update framework of this program: it tells the user about a newer release and keeps the
// verified file for them, but never installs or runs it (the program's files belong to whoever
// installed it). A check runs only when the user asks; its window shows progress and outcome,
// and no new check can start until that window is closed.
class FeedUpdater : public UpdateFramework {
  Q_OBJECT

 public:
  using ShowFolder = std::function<void(const QString& folder)>;

  // `show_folder` opens a folder for the user; by default with xdg-open.
  explicit FeedUpdater(FeedSettings settings, ShowFolder show_folder = {}, QObject* parent = nullptr);
  ~FeedUpdater() override;

  bool can_check() const override { return !busy_; }
  void check_for_updates() override;

  // The window of the running or last check, while it is open.
  QMessageBox* window() const { return window_; }

 private:
  void show_outcome(FeedOutcome outcome);
  void set_busy(bool busy);

  FeedSettings settings_;
  ShowFolder show_folder_;
  QNetworkAccessManager network_;
  std::unique_ptr<FeedCheck> check_;
  QPointer<QMessageBox> window_;
  bool busy_ = false;
};

// The feed checker for a bundle whose configuration is valid.
std::unique_ptr<UpdateFramework> make_feed_updater(const BundleInfo& bundle);

// Where verified downloads are kept: a private folder in the user's cache.
QString default_update_folder();

}  // namespace norvane::ui
