/*
 * Builds the recap card's look from one session, taking colour, ring and score from the shared
 * session scoring so they agree.
 */
#include "core/present/popover/recap_card.h"

#include "core/present/session/score.h"
#include "util/bidi.h"

namespace app::present::popover {

Token scoreColor(const SessionSummary& s) { return session::scoreToken(s); }

RecapCardLook recapCardLook(const SessionSummary& s) {
  return {scoreColor(s), session::ringFraction(s), session::scoreText(s),
          "Latest \u00b7 " + zr::util::isolate(s.appLabel), s.headline};
}

}  // namespace app::present::popover
