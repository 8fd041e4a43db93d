#include "ui/updates/ed25519_signature.h"

#include <openssl/evp.h>

#include <QFile>
#include <memory>

namespace norvane::ui {
namespace {

struct FreeKey {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeContext {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

const auto* bytes(const QByteArray& data) { return reinterpret_cast<const unsigned char*>(data.constData()); }

}  // namespace

Status verify_file_signature(const QString& path, const QByteArray& public_key, const QByteArray& signature) {
  if (public_key.size() != kEd25519PublicKeyBytes) return fail("the update key is not an Ed25519 public key");
  if (signature.size() != kEd25519SignatureBytes) return fail("the update’s signature is not an Ed25519 signature");
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return Unexpected(Error("could not read the downloaded update", Error(file.errorString().toStdString())));
  }
  const qint64 size = file.size();
  // An empty file cannot be mapped; its message is the empty one.
  static const unsigned char kEmpty = 0;
  const unsigned char* message = size > 0 ? file.map(0, size) : &kEmpty;
  if (!message) {
    return Unexpected(Error("could not read the downloaded update", Error(file.errorString().toStdString())));
  }

  std::unique_ptr<EVP_PKEY, FreeKey> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(public_key), public_key.size()));
  std::unique_ptr<EVP_MD_CTX, FreeContext> context(EVP_MD_CTX_new());
  if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return fail("could not set up the signature check");
  }
  const int verified = EVP_DigestVerify(context.get(), bytes(signature), signature.size(), message,
                                        static_cast<std::size_t>(size));
  if (verified != 1) return fail("the downloaded update’s signature is not valid");
  return {};
}

}  // namespace norvane::ui
