/*
 * Runs a set of parallel downloads and reports one total when the last of them is over. Network
 * signals update the entries of transfers_ by index, and deliverIfAllOver() adds up those that
 * count. A run lives in done_ and transfers_ alone: delivery and cancel() both clear them, and
 * start() cancels first, so there is at most one run at a time and it is answered at most once.
 */
#include "qt/readiness/http_downloader.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include "core/readiness/download_url.h"

namespace app::qt {

HttpDownloader::HttpDownloader(QString base, std::chrono::milliseconds transferTimeout,
                               std::function<QString()> makeId, QObject* parent)
    : QObject(parent),
      base_(std::move(base)),
      transferTimeout_(transferTimeout),
      makeId_(std::move(makeId)) {
  if (!makeId_) makeId_ = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces); };
}

HttpDownloader::~HttpDownloader() { cancel(); }

void HttpDownloader::start(std::function<void(uint64_t bytes)> done) {
  cancel();
  done_ = std::move(done);
  transfers_.assign(readiness::kDownloadCount, Transfer{});
  const std::string base = base_.toStdString();
  for (size_t i = 0; i < transfers_.size(); ++i) {
    auto url = readiness::downloadUrl(base, makeId_().toStdString());
    if (!url) {
      // With no reply to wait for, the entry is over at once and adds 0.
      transfers_[i].over = true;
      continue;
    }
    QNetworkRequest request(QUrl(QString::fromStdString(*url)));
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(static_cast<int>(transferTimeout_.count()));
    QNetworkReply* reply = network_.get(request);
    transfers_[i].reply = reply;
    connect(reply, &QNetworkReply::readyRead, this, [this, i, reply] {
      // After a restart the same index belongs to another request, so the reply is compared too.
      // skip() discards the data and returns how much it discarded.
      if (i < transfers_.size() && transfers_[i].reply == reply) {
        transfers_[i].bytes += static_cast<uint64_t>(reply->skip(reply->bytesAvailable()));
      }
    });
    connect(reply, &QNetworkReply::finished, this, [this, i] { finishTransfer(i); });
  }
  // Nothing could even be asked for: answer from the event loop, as a
  // download that failed would.
  QTimer::singleShot(0, this, [this] { deliverIfAllOver(); });
}

void HttpDownloader::finishTransfer(size_t index) {
  if (index >= transfers_.size()) return;
  Transfer& t = transfers_[index];
  QNetworkReply* reply = t.reply;
  if (!reply || t.over) return;
  t.bytes += static_cast<uint64_t>(reply->skip(reply->bytesAvailable()));
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Both tests are needed: a reset after half the body has status 200 and millions of bytes, but
  // ends with an error.
  t.counted = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 299;
  t.over = true;
  reply->disconnect(this);
  reply->deleteLater();
  deliverIfAllOver();
}

void HttpDownloader::deliverIfAllOver() {
  if (!done_ || transfers_.empty()) return;
  uint64_t total = 0;
  for (const auto& t : transfers_) {
    if (!t.over) return;
    // Two whole bodies and a failed third give 8,000,000 + 8,000,000 + 0 = 16,000,000.
    if (t.counted) total += t.bytes;
  }
  // The state is cleared before the call, so the callback may itself start() a new run without
  // having it wiped afterwards.
  auto done = std::move(done_);
  done_ = nullptr;
  transfers_.clear();
  done(total);
}

void HttpDownloader::cancel() {
  done_ = nullptr;
  for (auto& t : transfers_) {
    if (QNetworkReply* reply = t.reply) {
      // abort() emits finished(), which would re-enter finishTransfer() during this loop if it
      // were still connected.
      reply->disconnect(this);
      reply->abort();
      reply->deleteLater();
    }
  }
  transfers_.clear();
}

}  // namespace app::qt
