// zr-readiness: runs one readiness check headless and prints its result as
// one JSON object. The load comes from --base URL (else ZR_READINESS_URL);
// it never falls back to the public endpoint.
//
// By default it connects to the running service as the application does
// (EngineClient on the socket of $HOME's support folder) and takes the
// latency target, the paused flag and the internet controls from it, so run
// it only inside a network lab, next to a service started there.
//
// Options:
//   --base URL        download endpoint (scheme and host)
//   --target IPV4     no service: echo to this address; never paused, no
//                     internet controls
//   --sampling echoes|status
//                     force the sample source (status needs the service);
//                     default: echoes unless ICMP sockets are refused
//   --compare         with the service: also snapshot its status at every
//                     sample and grade those too ("statusSampling")
//   --fake-load BYTES no downloads: the load "arrives" at once with BYTES
//                     (to measure the check's own cost)
//   --tick-ms N       sampling period (default 250)
//   --wait-ms N       how long to wait for the service's first measurement
//                     (default 20000)
// Exit status: 0 graded, 1 the check failed (see "error"), 2 usage or no
// service.
//
// Besides the result it prints each sample's latency (null when lost), the
// echo target, the wall time of the run and the CPU time this process used
// during it ("cpuMs", user + system).
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/readiness/download_url.h"
#include "main/wiring/system_parts.h"
#include "qt/live/engine_client.h"
#include "qt/readiness/echo_sample_source.h"
#include "qt/readiness/engine_parts.h"
#include "qt/readiness/http_downloader.h"
#include "qt/readiness/readiness_check.h"
#include "qt/readiness/status_sample_source.h"
#include "tool_usage.h"

namespace {

using namespace app;
using app::qt::EngineClient;
using app::qt::ReadinessCheck;
using app::qt::ReadinessParts;

constexpr const char kUsage[] =
    "usage: zr-readiness [--base URL] [--target IPV4] [--sampling echoes|status]\n"
    "                    [--compare] [--fake-load BYTES] [--tick-ms N] [--wait-ms N]\n"
    "Runs the application's readiness check (a download under load) and prints its\n"
    "grade. Exit status 0 graded, 1 the check failed, 2 a wrong command line.\n";

int usage(const std::string& why = "") { tool::refuse("zr-readiness", kUsage, why); }

double cpuMs() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

// The samples of one run in the order they were asked for, whatever order
// they come back in; optionally a status snapshot beside each.
struct Recording {
  std::vector<std::optional<readiness::Sample>> samples;
  std::vector<readiness::Sample> status;
};

class RecordingSource final : public readiness::SampleSource {
 public:
  RecordingSource(std::unique_ptr<readiness::SampleSource> inner, Recording* rec,
                  std::function<Status()> status)
      : inner_(std::move(inner)), rec_(rec), status_(std::move(status)) {}
  readiness::Sampling sampling() const override { return inner_->sampling(); }
  void take(std::function<void(readiness::Sample)> done) override {
    const size_t index = rec_->samples.size();
    rec_->samples.emplace_back();
    if (status_) {
      const Status s = status_();
      rec_->status.push_back({s.metrics.latencyMs, s.metrics.jitterMs, s.metrics.lossPct});
    }
    Recording* rec = rec_;
    inner_->take([rec, index, done = std::move(done)](readiness::Sample s) {
      rec->samples[index] = s;
      done(s);
    });
  }

 private:
  std::unique_ptr<readiness::SampleSource> inner_;
  Recording* rec_;
  std::function<Status()> status_;
};

// The load answered at once, for measuring the check without downloads.
class FakeLoad final : public readiness::Downloader {
 public:
  explicit FakeLoad(uint64_t bytes) : bytes_(bytes) {}
  void start(std::function<void(uint64_t)> done) override {
    QTimer::singleShot(0, &anchor_, [done, b = bytes_] { done(b); });
  }
  void cancel() override {}

 private:
  uint64_t bytes_;
  QObject anchor_;
};

QJsonValue number(std::optional<double> v) { return v ? QJsonValue(*v) : QJsonValue(); }

QJsonObject resultJson(const readiness::Result& r) {
  return {
      {"score", r.score},
      {"baselineMs", r.baselineMs},
      {"loadedP95Ms", r.loadedP95Ms},
      {"increaseMs", r.increaseMs},
      {"downloadedMB", r.downloadedMB},
      {"lossPct", r.lossPct},
      {"recommendation", QString::fromStdString(r.recommendation)},
      {"sampling", r.sampling == readiness::Sampling::echoes ? "echoes" : "status"},
  };
}

QJsonArray latencies(const std::vector<readiness::Sample>& samples, size_t from, size_t to) {
  QJsonArray out;
  for (size_t i = from; i < to && i < samples.size(); ++i) out.append(number(samples[i].latencyMs));
  return out;
}

std::vector<readiness::Sample> slice(const std::vector<readiness::Sample>& v, size_t from,
                                     size_t to) {
  if (from >= v.size()) return {};
  return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(std::min(to, v.size()))};
}

}  // namespace

int main(int argc, char** argv) {
  tool::answer_help(argc, argv, kUsage);
  std::string base;
  if (const char* env = std::getenv(readiness::kDownloadBaseVariable)) base = env;
  std::string target, sampling;
  bool compare = false;
  std::optional<uint64_t> fakeLoad;
  int tickMs = 250, waitMs = 20000;
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (!std::strcmp(argv[i], "--base") && more) {
      base = argv[++i];
    } else if (!std::strcmp(argv[i], "--target") && more) {
      target = argv[++i];
    } else if (!std::strcmp(argv[i], "--sampling") && more) {
      sampling = argv[++i];
    } else if (!std::strcmp(argv[i], "--compare")) {
      compare = true;
    } else if (!std::strcmp(argv[i], "--fake-load") && more) {
      fakeLoad = std::strtoull(argv[++i], nullptr, 10);
    } else if (!std::strcmp(argv[i], "--tick-ms") && more) {
      tickMs = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--wait-ms") && more) {
      waitMs = std::atoi(argv[++i]);
    } else {
      return usage(std::string("unknown argument ") + argv[i]);
    }
  }
  if ((base.empty() && !fakeLoad) || (sampling != "" && sampling != "echoes" &&
                                      sampling != "status") || tickMs <= 0) {
    return usage();
  }
  const bool standalone = !target.empty();
  if (standalone && (sampling == "status" || compare)) return usage();
  std::optional<zr::probe::Ipv4> targetAddress;
  if (standalone && !(targetAddress = zr::probe::parse_ipv4(target))) return usage();
  QCoreApplication app(argc, argv);

  std::unique_ptr<EngineClient> engine;
  if (!standalone) {
    // The service's socket link as the application wires it; no realtime
    // watcher, as the tool runs without a desktop.
    qt::EngineClientParts parts = wiring::systemEngineParts();
    parts.watcher = nullptr;
    engine = std::make_unique<EngineClient>(std::move(parts));
    engine->connect();
    QElapsedTimer waited;
    waited.start();
    // Measurement ticks flow at every probe; a status comes only when it
    // changes, or from the replayed backlog.
    auto live = [&] { return !engine->live().latencyBuffer().empty() || engine->live().status().uptimeMs > 0; };
    while (!live() && waited.elapsed() < waitMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    if (!live()) {
      std::fprintf(stderr, "zr-readiness: no status from the service\n");
      return 2;
    }
    // Let the settings reconciliation bring the configured target in.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1500) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }

  Recording rec;
  ReadinessParts parts =
      standalone ? ReadinessParts{} : qt::readinessPartsFor(engine.get(), QString::fromStdString(base));
  parts.tick = std::chrono::milliseconds(tickMs);
  if (standalone) parts.live = [] { return readiness::LiveFacts{}; };
  if (fakeLoad) {
    parts.downloader = std::make_unique<FakeLoad>(*fakeLoad);
  } else if (standalone) {
    parts.downloader = std::make_unique<qt::HttpDownloader>(QString::fromStdString(base));
  }
  EngineClient* model = engine.get();
  auto statusOf = [model] { return model ? model->live().status() : Status::initial(); };
  std::string targetText;
  if (standalone) {
    targetText = target;
  } else {
    auto t = readiness::echoTarget(model->settings().mirror().primaryTargetHost);
    targetText = t.address ? zr::probe::ipv4_to_string(*t.address) : t.hostName;
  }
  parts.makeSampleSource = [&]() -> std::unique_ptr<readiness::SampleSource> {
    std::unique_ptr<readiness::SampleSource> inner;
    if (standalone) {
      inner = std::make_unique<qt::EchoSampleSource>(readiness::EchoTarget{targetAddress, {}});
    } else if (sampling == "status") {
      inner = std::make_unique<qt::StatusSampleSource>(statusOf);
    } else if (sampling == "echoes") {
      inner = std::make_unique<qt::EchoSampleSource>(
          readiness::echoTarget(model->settings().mirror().primaryTargetHost));
    } else {
      inner = qt::makeLiveSampleSource(statusOf, model->settings().mirror().primaryTargetHost);
    }
    return std::make_unique<RecordingSource>(std::move(inner), &rec,
                                             compare ? std::function<Status()>(statusOf) : nullptr);
  };

  ReadinessCheck check(std::move(parts));
  QElapsedTimer wall;
  double cpuStart = 0;
  int exitCode = 2;
  QObject::connect(&check, &ReadinessCheck::finished, [&] {
    const double cpu = cpuMs() - cpuStart;
    std::vector<readiness::Sample> samples;
    for (const auto& s : rec.samples) samples.push_back(s.value_or(readiness::Sample{}));
    const size_t b = readiness::kBaselineSamples, n = b + readiness::kLoadSamples;
    QJsonObject out{
        {"phase", check.phase() == readiness::Phase::complete ? "complete" : "ready"},
        {"error", check.errorMessage() ? QJsonValue(check.errorText()) : QJsonValue()},
        {"result", check.result() ? QJsonValue(resultJson(*check.result())) : QJsonValue()},
        {"target", QString::fromStdString(targetText)},
        {"baselineSamples", latencies(samples, 0, b)},
        {"loadedSamples", latencies(samples, b, n)},
        {"wallMs", static_cast<double>(wall.elapsed())},
        {"cpuMs", cpu},
    };
    if (compare && rec.status.size() >= n && check.result()) {
      const auto m = readiness::measured(readiness::Sampling::status, slice(rec.status, 0, b),
                                         slice(rec.status, b, n));
      const auto& live = model->live().status();
      const auto r = readiness::makeResult(
          m, static_cast<uint64_t>(check.result()->downloadedMB * 1'000'000),
          live.internetControlsUp < live.internetControlsTotal, readiness::Sampling::status);
      QJsonObject s = resultJson(r);
      s["baselineSamples"] = latencies(rec.status, 0, b);
      s["loadedSamples"] = latencies(rec.status, b, n);
      out["statusSampling"] = s;
    }
    std::printf("%s", QJsonDocument(out).toJson(QJsonDocument::Indented).constData());
    std::fflush(stdout);
    exitCode = check.phase() == readiness::Phase::complete ? 0 : 1;
    QCoreApplication::quit();
  });
  QTimer::singleShot(0, [&] {
    wall.start();
    cpuStart = cpuMs();
    if (!check.run()) {
      std::fprintf(stderr, "zr-readiness: the check did not start (monitoring paused?)\n");
      QCoreApplication::exit(2);
    }
  });
  const int rc = app.exec();
  return rc == 0 ? exitCode : rc;
}
