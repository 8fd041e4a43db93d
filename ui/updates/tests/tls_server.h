#pragma once

#include <QHostAddress>
#include <QMap>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QStringList>

#include "ui/updates/tests/test_pki.h"

// A minimal https server on loopback for the update tests: GET of a known path answers its
// bytes, anything else 404; each connection serves one request and closes.
namespace norvane::ui::testing {

class TlsServer : public QObject {
 public:
  explicit TlsServer(const TlsIdentity& identity) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(identity.certificate);
    tls.setPrivateKey(identity.key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(tls);
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) serve(socket);
    });
  }

  QString url(const QString& path) const {
    return QStringLiteral("https://localhost:%1%2").arg(server_.serverPort()).arg(path);
  }
  void put(const QString& path, const QByteArray& body) { files_[path] = body; }
  // The paths asked for, in order.
  const QStringList& requests() const { return requests_; }

 private:
  void serve(QTcpSocket* socket) {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
      QByteArray& head = heads_[socket];
      head += socket->readAll();
      if (!head.contains("\r\n\r\n")) return;
      const QString path = QString::fromLatin1(head.split(' ').value(1));
      requests_.append(path);
      const auto found = files_.find(path);
      const QByteArray body = found != files_.end() ? *found : QByteArray("not found");
      socket->write("HTTP/1.1 " + QByteArray(found != files_.end() ? "200 OK" : "404 Not Found") +
                    "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      heads_.remove(socket);
      socket->disconnectFromHost();
    });
  }

  QSslServer server_;
  QMap<QString, QByteArray> files_;
  QMap<QTcpSocket*, QByteArray> heads_;
  QStringList requests_;
};

}  // namespace norvane::ui::testing
