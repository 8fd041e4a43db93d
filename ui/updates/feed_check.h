#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryFile>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "common/result.h"
#include "ui/updates/feed.h"

class QNetworkReply;

namespace norvane::ui {

// The feed is read whole; a release file is streamed to disk.
inline constexpr qint64 kFeedLimit = qint64{1} << 20;
inline constexpr qint64 kDownloadLimit = qint64{512} << 20;

struct FeedSettings {
  QUrl feed;                // https
  QByteArray public_key;    // raw Ed25519 key, 32 bytes
  QString current_version;  // this program's version
  QString download_dir;     // made private when missing; verified files are kept here
};

// A release newer than this program, downloaded and found signed by the update key.
struct VerifiedUpdate {
  QString version;
  QString title;
  QString path;
};

// No newer release, a verified one, or why the check failed.
using FeedOutcome = Result<std::optional<VerifiedUpdate>>;

// One check: reads the feed over https, picks the newest release above this program's version,
// downloads its file over https into a private temporary file and keeps it only when its Ed25519
// signature holds. TLS peers are always verified and redirects never leave https. Nothing
// downloaded is ever opened or run here.
class FeedCheck : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(FeedOutcome)>;

  FeedCheck(FeedSettings settings, QNetworkAccessManager& network, QObject* parent = nullptr);
  // Destroying a running check abandons it: the transfer stops, a partial file is removed and
  // `done` is never called.
  ~FeedCheck() override;

  // Calls `done` once, from the event loop.
  void start(Done done);

 private:
  using Sink = std::function<bool(const QByteArray&)>;
  void fetch(const QUrl& url, qint64 limit, const char* what, Sink sink, std::function<void(Status)> next);
  void feed_received();
  void download(const FeedItem& item, const QUrl& url, const QByteArray& signature);
  void downloaded(const FeedItem& item, const QUrl& url, const QByteArray& signature);
  void finish(FeedOutcome outcome);

  FeedSettings settings_;
  QNetworkAccessManager& network_;
  Done done_;
  QPointer<QNetworkReply> reply_;
  QByteArray feed_;
  std::unique_ptr<QTemporaryFile> file_;
};

}  // namespace norvane::ui
