/*
 * Builds notification values from a verdict or a session summary without posting them; the verdict
 * and the headline become the body unaltered.
 */
#include "core/notify/notices.h"

#include "util/bidi.h"

namespace app::notify {

desktop::Notification transitionNotice(bool started, const std::string& verdict, bool sound) {
  desktop::Notification n;
  n.title = started ? "Network trouble" : "Network recovered";
  n.body = verdict;
  n.thread = kIncidentThread;
  n.sound = sound;
  return n;
}

desktop::Notification recapNotice(const SessionSummary& session, bool sound) {
  desktop::Notification n;
  // Isolating the label keeps a right-to-left name from reordering the text and score that follow
  // it.
  n.title = zr::util::isolate(session.appLabel) + " recap · " + std::to_string(session.score);
  n.body = session.headline;
  n.thread = kSessionThread;
  n.replaceKey = "session-" + session.id;
  n.sound = sound;
  return n;
}

}  // namespace app::notify
