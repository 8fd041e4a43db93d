#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <memory>
#include <stdexcept>

// Keys and certificates made for one test run with OpenSSL: a CA and a "localhost" server
// certificate it signs, a self-signed server certificate nobody trusts, and an Ed25519 key that
// signs update files.
namespace norvane::ui::testing {

struct TlsIdentity {
  QSslCertificate certificate;
  QSslKey key;
};

class TestPki {
 public:
  TestPki() {
    auto ca_key = ec_key();
    auto ca = certificate("Norvane Test CA", ca_key.get(), nullptr, nullptr, true);
    ca_ = to_qt(ca.get());
    auto leaf_key = ec_key();
    auto leaf = certificate("localhost", leaf_key.get(), ca.get(), ca_key.get(), false);
    server_ = {to_qt(leaf.get()), to_qt(leaf_key.get())};
    auto stranger_key = ec_key();
    auto stranger = certificate("localhost", stranger_key.get(), nullptr, nullptr, false);
    stranger_ = {to_qt(stranger.get()), to_qt(stranger_key.get())};

    signing_key_.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    public_key_.resize(32);
    std::size_t length = 32;
    check(EVP_PKEY_get_raw_public_key(signing_key_.get(), reinterpret_cast<unsigned char*>(public_key_.data()),
                                      &length) == 1 && length == 32);
  }

  const QSslCertificate& ca() const { return ca_; }
  const TlsIdentity& server() const { return server_; }
  const TlsIdentity& stranger() const { return stranger_; }
  const QByteArray& update_public_key() const { return public_key_; }

  QByteArray sign(const QByteArray& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    QByteArray signature(64, '\0');
    std::size_t length = 64;
    check(EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, signing_key_.get()) == 1);
    check(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                         reinterpret_cast<const unsigned char*>(message.constData()), message.size()) == 1);
    return signature;
  }

 private:
  struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  struct FreeCertificate {
    void operator()(X509* certificate) const { X509_free(certificate); }
  };
  using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
  using Certificate = std::unique_ptr<X509, FreeCertificate>;

  static void check(bool ok) {
    if (!ok) throw std::runtime_error("OpenSSL could not make the test keys");
  }

  static Key ec_key() {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key != nullptr);
    return key;
  }

  static void extend(X509* subject, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, subject, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr && X509_add_ext(subject, extension, -1) == 1);
    X509_EXTENSION_free(extension);
  }

  // Signed by `issuer` with `issuer_key`, or by itself when there is no issuer.
  static Certificate certificate(const char* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, bool ca) {
    static long serial = 1;
    Certificate cert(X509_new());
    X509* x = cert.get();
    check(X509_set_version(x, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(x), serial++) == 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 24 * 3600);
    check(X509_set_pubkey(x, key) == 1);
    X509_NAME* subject = X509_get_subject_name(x);
    check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(name), -1, -1, 0) == 1);
    check(X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : subject) == 1);
    X509* signer = issuer ? issuer : x;
    extend(x, signer, NID_subject_key_identifier, "hash");
    if (ca) {
      extend(x, signer, NID_basic_constraints, "critical,CA:TRUE");
      extend(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
      extend(x, signer, NID_basic_constraints, "critical,CA:FALSE");
      extend(x, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
      extend(x, signer, NID_ext_key_usage, "serverAuth");
    }
    check(X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256()) > 0);
    return cert;
  }

  template <typename Write>
  static QByteArray pem(Write write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    check(write(bio.get()) == 1);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, size);
  }
  static QSslCertificate to_qt(X509* cert) {
    return QSslCertificate(pem([cert](BIO* bio) { return PEM_write_bio_X509(bio, cert); }), QSsl::Pem);
  }
  static QSslKey to_qt(EVP_PKEY* key) {
    return QSslKey(pem([key](BIO* bio) {
                     return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
                   }),
                   QSsl::Ec, QSsl::Pem);
  }

  QSslCertificate ca_;
  TlsIdentity server_;
  TlsIdentity stranger_;
  Key signing_key_;
  QByteArray public_key_;
};

}  // namespace norvane::ui::testing
