// The network report panel's fetch: one report per window, asked through
// LiveStatus::fetchReport. Each load() is a new generation; a report that
// arrives for an older generation is dropped, so a slow answer for "7 days"
// never replaces the "24 hours" report the user switched to afterwards. The
// report on screen stays while a newer window loads (a present report takes
// precedence over the loading text); a fetch that yields nothing empties it.
//
// The panel makes one loader when it is built and calls load() for its
// window when it appears and whenever the window changes.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

#include "core/appmodel/types.h"

namespace app::qt {

class LiveStatus;

class ReportLoader : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(uint windowHours READ windowHours NOTIFY windowHoursChanged)

 public:
  // How a report is fetched: hours in, `done` on the main thread unless
  // `context` is gone (LiveStatus::fetchReport's contract).
  using Fetch = std::function<void(uint32_t windowHours, QObject* context,
                                   std::function<void(std::optional<NetworkReport>)> done)>;

  explicit ReportLoader(LiveStatus* live, QObject* parent = nullptr);
  explicit ReportLoader(Fetch fetch, QObject* parent = nullptr);

  // Asks for the report of `windowHours`; loading until its answer comes.
  void load(uint32_t windowHours);

  const std::optional<NetworkReport>& report() const { return report_; }
  bool loading() const { return loading_; }
  uint32_t windowHours() const { return windowHours_; }

 signals:
  void reportChanged();
  void loadingChanged();
  void windowHoursChanged();

 private:
  void setLoading(bool on);

  Fetch fetch_;
  std::optional<NetworkReport> report_;
  bool loading_ = true;  // the panel shows the loading text until the first answer
  uint32_t windowHours_ = 24;
  uint64_t generation_ = 0;
};

}  // namespace app::qt
