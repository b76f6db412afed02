/*
 * Connects the readiness check to the live model through closures that look at the engine each
 * time they are called. A run therefore gets the target host, the paused flag and the kind of
 * sample source as they are when it asks, not as they were at construction.
 */
#include "qt/readiness/engine_parts.h"

#include <cstdlib>

#include "core/readiness/download_url.h"
#include "qt/readiness/echo_sample_source.h"
#include "qt/readiness/http_downloader.h"
#include "qt/readiness/status_sample_source.h"

namespace app::qt {

QString readinessDownloadBase() {
  return QString::fromStdString(
      readiness::downloadBase(std::getenv(readiness::kDownloadBaseVariable)));
}

std::unique_ptr<readiness::SampleSource> makeLiveSampleSource(
    std::function<Status()> status, const std::string& primaryTargetHost) {
  // A note means ICMP sockets are refused; the target host then goes unused.
  if (zr::probe::icmp_permission_note()) {
    return std::make_unique<StatusSampleSource>(std::move(status));
  }
  return std::make_unique<EchoSampleSource>(readiness::echoTarget(primaryTargetHost));
}

ReadinessParts readinessPartsFor(EngineClient* engine, const QString& downloadBase) {
  // Turns null when the engine is destroyed; the closures then fall back to default facts, the
  // initial status and an empty host.
  QPointer<EngineClient> model(engine);
  ReadinessParts parts;
  parts.live = [model] {
    if (!model) return readiness::LiveFacts{};
    const Status& s = model->live().status();
    return readiness::LiveFacts{s.monitoringPaused, s.internetControlsUp,
                                s.internetControlsTotal};
  };
  parts.makeSampleSource = [model]() -> std::unique_ptr<readiness::SampleSource> {
    // Returns the status by value, so the source gets a snapshot of its own.
    auto status = [model] { return model ? model->live().status() : Status::initial(); };
    return makeLiveSampleSource(status, model ? model->settings().mirror().primaryTargetHost : "");
  };
  parts.downloader = std::make_unique<HttpDownloader>(downloadBase);
  return parts;
}

}  // namespace app::qt
