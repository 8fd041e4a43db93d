#include "ui/updates/feed_updater.h"

#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

namespace norvane::ui {
namespace {

// Texts the window shows come partly from the feed and from errors: never read as markup.
void set_texts(QMessageBox& box, const QString& text, const QString& details) {
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  box.setInformativeText(details);
  if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    label->setTextFormat(Qt::PlainText);
  }
}

void open_folder(const QString& folder) { QProcess::startDetached(QStringLiteral("xdg-open"), {folder}); }

}  // namespace

FeedUpdater::FeedUpdater(FeedSettings settings, ShowFolder show_folder, QObject* parent)
    : UpdateFramework(parent),
      settings_(std::move(settings)),
      show_folder_(show_folder ? std::move(show_folder) : ShowFolder(open_folder)) {}

FeedUpdater::~FeedUpdater() {
  check_.reset();
  if (window_) {
    window_->disconnect(this);
    delete window_;
  }
}

void FeedUpdater::check_for_updates() {
  if (busy_) {
    if (window_) window_->activateWindow();
    return;
  }
  set_busy(true);
  window_ = new QMessageBox(QMessageBox::Information, QStringLiteral("Software Update"), QString(),
                            QMessageBox::Cancel);
  set_texts(*window_, QStringLiteral("Checking for updates\u2026"), QString());
  window_->setAttribute(Qt::WA_DeleteOnClose);
  // Closing the window, whatever it shows, abandons the check and allows the next one.
  connect(window_, &QMessageBox::finished, this, [this] {
    check_.reset();
    set_busy(false);
  });
  check_ = std::make_unique<FeedCheck>(settings_, network_);
  check_->start([this](FeedOutcome outcome) { show_outcome(std::move(outcome)); });
  window_->show();
}

void FeedUpdater::show_outcome(FeedOutcome outcome) {
  if (!window_) return;
  QMessageBox& box = *window_;
  box.setStandardButtons(QMessageBox::NoButton);
  if (!outcome) {
    box.setIcon(QMessageBox::Warning);
    set_texts(box, QStringLiteral("The update check failed."), QString::fromStdString(outcome.error().chain()));
    box.addButton(QMessageBox::Ok);
  } else if (!*outcome) {
    set_texts(box, QStringLiteral("You\u2019re up to date."),
              QStringLiteral("Norvane %1 is the newest version available.").arg(settings_.current_version));
    box.addButton(QMessageBox::Ok);
  } else {
    const VerifiedUpdate update = **outcome;
    set_texts(box, QStringLiteral("Norvane %1 is available.").arg(update.version),
              QStringLiteral("Its download was verified and saved as %1. Norvane does not install updates "
                             "itself; install it the way you installed Norvane.")
                  .arg(update.path));
    QPushButton* show = box.addButton(QStringLiteral("Show in Folder"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    const QString folder = QFileInfo(update.path).absolutePath();
    connect(show, &QPushButton::clicked, this, [this, folder] { show_folder_(folder); });
  }
}

void FeedUpdater::set_busy(bool busy) {
  if (busy_ == busy) return;
  busy_ = busy;
  emit canCheckChanged(!busy);
}

std::unique_ptr<UpdateFramework> make_feed_updater(const BundleInfo& bundle) {
  FeedSettings settings;
  settings.feed = QUrl(bundle.value(kFeedUrlKey).toString(), QUrl::StrictMode);
  settings.public_key = QByteArray::fromBase64(bundle.value(kPublicKeyKey).toString().toLatin1());
  settings.current_version = bundle.value(kVersionKey).toString();
  settings.download_dir = default_update_folder();
  return std::make_unique<FeedUpdater>(std::move(settings));
}

QString default_update_folder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/norvane/updates");
}

}  // namespace norvane::ui
