#include "ui/updates/feed_check.h"

#include <stdio.h>

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <utility>

#include "ui/updates/ed25519_signature.h"

namespace norvane::ui {
namespace {

// A transfer that moves no byte for this long is given up.
constexpr int kStallTimeoutMs = 30'000;

Error because(std::string message, const QString& cause) { return Error(std::move(message), Error(cause.toStdString())); }

// The download folder, private to the user when we make it.
Status make_private_folder(const QString& path) {
  if (QFileInfo(path).isDir()) return {};
  const auto owner_only = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  if (QDir().mkpath(QFileInfo(path).absolutePath()) && QDir().mkdir(path, owner_only)) return {};
  if (QFileInfo(path).isDir()) return {};
  return fail("could not create the folder for updates");
}

// The file's name from its address, kept to characters that are safe in any shell or file
// manager; a name that would be hidden or empty gets one of ours.
QString file_name_for(const QUrl& url, const QString& version) {
  QString name = url.fileName();
  for (QChar& c : name) {
    const bool safe = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                      c == u'.' || c == u'-' || c == u'_' || c == u'+';
    if (!safe) c = u'_';
  }
  if (name.isEmpty() || name.startsWith(u'.')) name = QStringLiteral("Norvane-") + version + QStringLiteral(".update");
  return name;
}

}  // namespace

FeedCheck::FeedCheck(FeedSettings settings, QNetworkAccessManager& network, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), network_(network) {}

FeedCheck::~FeedCheck() {
  done_ = nullptr;
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

void FeedCheck::start(Done done) {
  done_ = std::move(done);
  fetch(settings_.feed, kFeedLimit, "the update feed",
        [this](const QByteArray& chunk) {
          feed_.append(chunk);
          return true;
        },
        [this](Status status) {
          if (!status) return finish(Unexpected(std::move(status).error()));
          feed_received();
        });
}

void FeedCheck::fetch(const QUrl& url, qint64 limit, const char* what, Sink sink, std::function<void(Status)> next) {
  QNetworkRequest request(url);
  // Qt verifies the peer by default; a redirect may not go from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(kStallTimeoutMs);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Norvane"));
  QNetworkReply* reply = network_.get(request);
  reply_ = reply;
  struct Transfer {
    qint64 received = 0;
    std::optional<Error> failure;
  };
  auto transfer = std::make_shared<Transfer>();
  const std::string subject = what;
  connect(reply, &QNetworkReply::readyRead, this, [reply, transfer, limit, sink, subject] {
    if (transfer->failure) return;
    const QByteArray chunk = reply->readAll();
    transfer->received += chunk.size();
    if (transfer->received > limit) {
      transfer->failure = Error(subject + " is larger than " + std::to_string(limit >> 20) + " MiB");
    } else if (!sink(chunk)) {
      transfer->failure = Error("could not save " + subject);
    }
    // Aborting finishes the reply at once; the failure above is what gets reported.
    if (transfer->failure) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, transfer, subject, next = std::move(next)] {
    reply->deleteLater();
    reply_ = nullptr;
    if (transfer->failure) return next(Unexpected(*transfer->failure));
    if (reply->error() != QNetworkReply::NoError) {
      return next(Unexpected(because("could not download " + subject, reply->errorString())));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
      return next(fail("could not download " + subject + ": the server answered with status " +
                       std::to_string(status)));
    }
    next({});
  });
}

void FeedCheck::feed_received() {
  auto items = parse_feed(std::exchange(feed_, {}));
  if (!items) return finish(Unexpected(std::move(items).error()));
  const auto current = Version::parse(settings_.current_version);
  if (!current) return finish(fail("this program’s version cannot be compared with the feed"));
  const auto newest = newest_above(*items, *current);
  if (!newest) return finish(std::optional<VerifiedUpdate>());

  // Only a signed file fetched over https is ever downloaded.
  const QUrl url(newest->url, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty()) {
    return finish(fail("the update’s download address is not https"));
  }
  auto signature =
      QByteArray::fromBase64Encoding(newest->signature.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  if (!signature || signature.decoded.size() != kEd25519SignatureBytes) {
    return finish(fail("the update has no valid signature"));
  }
  download(*newest, url, signature.decoded);
}

void FeedCheck::download(const FeedItem& item, const QUrl& url, const QByteArray& signature) {
  if (auto made = make_private_folder(settings_.download_dir); !made) return finish(Unexpected(made.error()));
  file_ = std::make_unique<QTemporaryFile>(settings_.download_dir + QStringLiteral("/download-XXXXXX"));
  if (!file_->open() || !file_->setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
    return finish(Unexpected(because("could not create the download file", file_->errorString())));
  }
  QTemporaryFile* file = file_.get();
  fetch(url, kDownloadLimit, "the update",
        [file](const QByteArray& chunk) { return file->write(chunk) == chunk.size(); },
        [this, item, url, signature](Status status) {
          if (!status) {
            file_.reset();
            return finish(Unexpected(std::move(status).error()));
          }
          downloaded(item, url, signature);
        });
}

void FeedCheck::downloaded(const FeedItem& item, const QUrl& url, const QByteArray& signature) {
  auto abandon = [this](Error error) {
    file_.reset();  // removes the file
    finish(Unexpected(std::move(error)));
  };
  if (!file_->flush()) return abandon(because("could not save the update", file_->errorString()));
  if (auto verified = verify_file_signature(file_->fileName(), settings_.public_key, signature); !verified) {
    return abandon(verified.error());
  }
  const QString path = settings_.download_dir + u'/' + file_name_for(url, item.version);
  file_->setAutoRemove(false);
  if (::rename(QFile::encodeName(file_->fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
    file_->setAutoRemove(true);
    return abandon(Error("could not keep the downloaded update"));
  }
  file_.reset();
  finish(std::optional<VerifiedUpdate>(VerifiedUpdate{item.version, item.title, path}));
}

void FeedCheck::finish(FeedOutcome outcome) {
  if (auto done = std::exchange(done_, nullptr)) done(std::move(outcome));
}

}  // namespace norvane::ui
