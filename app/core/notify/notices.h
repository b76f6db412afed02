// What the application's notices say: the incident and recovery notices from
// a verdict, and a finished session's recap.
#pragma once

#include <string>

#include "core/appmodel/types.h"
#include "core/desktop/notifier.h"

namespace app::notify {

inline constexpr const char* kIncidentThread = "korvanelle.incidents";
inline constexpr const char* kSessionThread = "korvanelle.sessions";

// "Network trouble" (started) or "Network recovered", the verdict as body;
// a new notice every time.
desktop::Notification transitionNotice(bool started, const std::string& verdict, bool sound);

// "<app label> recap · <score>", the headline as body; keyed by the session
// so a second recap of one session replaces the first.
desktop::Notification recapNotice(const SessionSummary& session, bool sound);

}  // namespace app::notify
