#include "ui/updates/update_controller.h"

#include <QByteArray>
#include <QUrl>

#include "ui/updates/feed_updater.h"

namespace norvane::ui {
namespace {

constexpr qsizetype kPublicKeyBytes = 32;  // Ed25519

bool is_string(const BundleInfo& bundle, const QString& key) {
  const auto found = bundle.find(key);
  return found != bundle.end() && found->typeId() == QMetaType::QString;
}

bool valid_feed_url(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  // QUrl lowercases the scheme; the text itself must name exactly "https".
  return url.isValid() && !url.scheme().isEmpty() && text.startsWith(QLatin1String("https:"));
}

bool valid_public_key(const QString& text) {
  const QByteArray encoded = text.toLatin1();
  if (QString::fromLatin1(encoded) != text) return false;
  auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
  // Qt accepts missing padding and stray bits; only the canonical text of 32 bytes passes.
  return decoded && decoded.decoded.size() == kPublicKeyBytes && decoded.decoded.toBase64() == encoded;
}

}  // namespace

bool UpdateCheckRequests::consume(const UpdaterState& updater) {
  if (completed_id >= updater.request_id) return false;
  completed_id = updater.request_id;
  return true;
}

UpdateController::UpdateController(const BundleInfo& bundle, Send send, MakeFramework make, QObject* parent)
    : QObject(parent), send_(std::move(send)) {
  if (!has_valid_configuration(bundle)) return;
  framework_ = make ? make(bundle) : make_feed_updater(bundle);
  if (!framework_) return;
  // Tied to this object, so a value announced after it is gone is dropped.
  observation_ = connect(framework_.get(), &UpdateFramework::canCheckChanged, this, &UpdateController::report);
  report(framework_->can_check());
}

UpdateController::~UpdateController() { disconnect(observation_); }

bool UpdateController::has_valid_configuration(const BundleInfo& bundle) {
  return is_string(bundle, kFeedUrlKey) && valid_feed_url(bundle.value(kFeedUrlKey).toString()) &&
         is_string(bundle, kPublicKeyKey) && valid_public_key(bundle.value(kPublicKeyKey).toString());
}

void UpdateController::apply(const AppSnapshot& snapshot) {
  if (snapshot.lifecycle != Lifecycle::regular) return;
  if (!requests_.consume(snapshot.updater)) return;
  if (framework_) framework_->check_for_updates();
  // Without a framework the answer "not available" closes the request.
  report(framework_ && framework_->can_check());
}

void UpdateController::report(bool available) { send_(UiAction::updater_status(available, requests_.completed_id)); }

}  // namespace norvane::ui
