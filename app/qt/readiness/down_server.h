// A download endpoint for tests and the lab: answers "GET /__down?bytes=N"
// with N zero bytes, or, by mode, with the ways a download can go wrong.
// Records each request target and counts connections.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

#include <cstdint>

class QTcpSocket;

namespace app::qt::testing {

class DownServer : public QObject {
  Q_OBJECT

 public:
  enum class Mode {
    ok,            // 200 with the bytes asked for
    serverError,   // 500 with a body of the bytes asked for
    notFound,      // 404 with a body of the bytes asked for
    resetMidBody,  // 200, half the body, then a connection reset
    stall,         // reads the request and never answers
  };

  explicit DownServer(QObject* parent = nullptr);

  bool listen(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
  quint16 port() const { return server_.serverPort(); }
  // "http://<address>:<port>"
  QString base() const;

  void setMode(Mode mode) { mode_ = mode; }
  // Request targets in arrival order ("/__down?bytes=…&cache=…").
  const QStringList& requests() const { return requests_; }
  int connections() const { return connections_; }
  uint64_t bytesSent() const { return bytesSent_; }

 private:
  void onConnection(QTcpSocket* socket);
  void answer(QTcpSocket* socket, const QByteArray& target);
  void pump(QTcpSocket* socket);

  QTcpServer server_;
  Mode mode_ = Mode::ok;
  QStringList requests_;
  int connections_ = 0;
  uint64_t bytesSent_ = 0;
};

}  // namespace app::qt::testing
