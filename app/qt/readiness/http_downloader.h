// The check's load: three GETs of 8,000,000 bytes each from the download
// endpoint, at the same time, each on its own HTTP/1.1 connection (HTTP/2
// would carry them as one flow), without compression (a body of zeros would
// shrink to almost nothing on the wire). Bodies are counted as they arrive
// and dropped. A download counts only when its whole body arrived with a
// 2xx status; a transfer that moves no byte for the transfer time-out (15 s)
// is abandoned and counts 0, so a stalled endpoint cannot hold the check.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <vector>

#include "core/readiness/parts.h"

class QNetworkReply;

namespace app::qt {

class HttpDownloader final : public QObject, public readiness::Downloader {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kTransferTimeout{15000};

  // `base`: scheme and host of the endpoint. `makeId` makes the "cache"
  // value of each request; the default is a random UUID.
  explicit HttpDownloader(QString base,
                          std::chrono::milliseconds transferTimeout = kTransferTimeout,
                          std::function<QString()> makeId = {}, QObject* parent = nullptr);
  ~HttpDownloader() override;

  void start(std::function<void(uint64_t bytes)> done) override;
  void cancel() override;

 private:
  struct Transfer {
    QPointer<QNetworkReply> reply;
    uint64_t bytes = 0;
    bool counted = false;
    bool over = false;
  };
  void finishTransfer(size_t index);
  void deliverIfAllOver();

  QString base_;
  std::chrono::milliseconds transferTimeout_;
  std::function<QString()> makeId_;
  QNetworkAccessManager network_;
  std::vector<Transfer> transfers_;
  std::function<void(uint64_t)> done_;
};

}  // namespace app::qt
