/*
 * Plays a small HTTP server that sends a requested number of zero bytes, or stalls, fails or
 * resets according to mode_. Each connection's progress is kept in dynamic properties on its
 * socket. answer() queues the response head and sets the counters, then pump() runs once directly
 * and again on each bytesWritten until the whole body is queued.
 */
#include "qt/readiness/down_server.h"

#include <QTcpSocket>
#include <QUrlQuery>

#include <sys/socket.h>

#include <algorithm>

namespace app::qt::testing {

namespace {

constexpr qint64 kChunk = 64 * 1024;
constexpr qint64 kMaxBytes = 200'000'000;
const char* const kLeft = "downLeft";      // body bytes still to write
const char* const kCutAt = "downCutAt";    // reset when this many are left

}  // namespace

DownServer::DownServer(QObject* parent) : QObject(parent) {
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = server_.nextPendingConnection()) onConnection(s);
  });
}

bool DownServer::listen(const QHostAddress& address, quint16 port) {
  return server_.listen(address, port);
}

QString DownServer::base() const {
  return QStringLiteral("http://%1:%2").arg(server_.serverAddress().toString()).arg(port());
}

void DownServer::onConnection(QTcpSocket* socket) {
  ++connections_;
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
    // One connection gets one answer; later input is read and dropped.
    if (socket->property("answered").toBool()) {
      socket->readAll();
      return;
    }
    // The head may arrive in pieces, which are gathered until the blank line that ends it.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    if (!head.contains("\r\n\r\n")) {
      socket->setProperty("head", head);
      return;
    }
    socket->setProperty("answered", true);
    const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
    answer(socket, line.size() >= 2 ? line[1] : QByteArray());
  });
  connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
}

void DownServer::answer(QTcpSocket* socket, const QByteArray& target) {
  requests_.append(QString::fromLatin1(target));
  // With kLeft never set, pump() does nothing and the client waits on an open connection.
  if (mode_ == Mode::stall) return;
  const QUrl url(QString::fromLatin1(target));
  qint64 bytes = QUrlQuery(url).queryItemValue("bytes").toLongLong();
  // A missing or unreadable count is already 0 here. The clamped value also goes into
  // Content-Length, so header and body agree.
  bytes = std::clamp<qint64>(bytes, 0, kMaxBytes);
  QByteArray status = "200 OK";
  if (url.path() != "/__down") status = "404 Not Found";
  if (mode_ == Mode::serverError) status = "500 Internal Server Error";
  if (mode_ == Mode::notFound) status = "404 Not Found";
  socket->write("HTTP/1.1 " + status + "\r\nContent-Type: application/octet-stream\r\n" +
                "Content-Length: " + QByteArray::number(bytes) +
                "\r\nConnection: close\r\n\r\n");
  socket->setProperty(kLeft, bytes);
  // The loop in pump() runs only while left is above 0, so -1 never cuts. With bytes=200000 the
  // cut is at 100000: two chunks leave 68928, and the reset follows after 131072 bytes.
  socket->setProperty(kCutAt, mode_ == Mode::resetMidBody ? bytes / 2 : qint64{-1});
  pump(socket);
}

void DownServer::pump(QTcpSocket* socket) {
  if (!socket->property(kLeft).isValid() || socket->property("closing").toBool()) return;
  qint64 left = socket->property(kLeft).toLongLong();
  const qint64 cutAt = socket->property(kCutAt).toLongLong();
  // Stops queueing at 256 KiB, so a large body is not held in memory whole; bytesWritten resumes
  // it.
  while (left > 0 && socket->bytesToWrite() < 4 * kChunk) {
    if (left <= cutAt) {
      // Linger 0: closing sends a reset instead of an orderly end.
      socket->flush();
      linger l{1, 0};
      ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l,
                   sizeof l);
      socket->abort();
      return;
    }
    const qint64 n = std::min(left, kChunk);
    socket->write(QByteArray(static_cast<int>(n), '\0'));
    left -= n;
    bytesSent_ += static_cast<uint64_t>(n);
  }
  socket->setProperty(kLeft, left);
  if (left == 0) {
    // Sends what is still queued, then closes.
    socket->setProperty("closing", true);
    socket->disconnectFromHost();
  }
}

}  // namespace app::qt::testing
