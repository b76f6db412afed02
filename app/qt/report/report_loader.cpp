/*
 * Fetches through a replaceable function and numbers each request, so that the held report and the
 * loading state follow the answer to the newest request.
 */
#include "qt/report/report_loader.h"

#include <QPointer>

#include "qt/live/live_status.h"

namespace app::qt {

ReportLoader::ReportLoader(LiveStatus* live, QObject* parent)
    : ReportLoader(
          [model = QPointer<LiveStatus>(live)](
              uint32_t hours, QObject* context,
              std::function<void(std::optional<NetworkReport>)> done) {
            // The loader does not own the model. Once it is gone the answer is nothing, given
            // inside load(), so loading still ends.
            if (model) {
              model->fetchReport(hours, context, std::move(done));
            } else {
              done(std::nullopt);
            }
          },
          parent) {}

ReportLoader::ReportLoader(Fetch fetch, QObject* parent)
    : QObject(parent), fetch_(std::move(fetch)) {}

void ReportLoader::load(uint32_t windowHours) {
  const uint64_t generation = ++generation_;
  if (windowHours != windowHours_) {
    windowHours_ = windowHours;
    emit windowHoursChanged();
  }
  setLoading(true);
  fetch_(windowHours, this, [this, generation](std::optional<NetworkReport> report) {
    if (generation != generation_) return;  // a newer window was asked for since
    report_ = std::move(report);
    // The report is replaced before loading ends, so a listener on loadingChanged already reads
    // the new one.
    emit reportChanged();
    setLoading(false);
  });
}

void ReportLoader::setLoading(bool on) {
  if (loading_ == on) return;
  loading_ = on;
  emit loadingChanged();
}

}  // namespace app::qt
