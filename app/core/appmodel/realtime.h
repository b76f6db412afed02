// A running realtime application as the app watcher reports it; the link only
// forwards it to the service.
#pragma once

#include <string>

namespace app {

struct RealtimeDetection {
  enum class ActivityKind { game, call, cloudGaming };
  enum class Confidence { high, medium };

  std::string label;
  std::string bundleID;
  ActivityKind kind = ActivityKind::game;
  Confidence confidence = Confidence::medium;
  std::string transportSummary;
  bool endpointConfirmed = false;

  bool operator==(const RealtimeDetection&) const = default;
};

}  // namespace app
