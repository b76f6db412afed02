// Whether a list the service keeps must be fetched again now. While an
// outage lasts the service reports incident activity more than once a
// second, and each fetch of the whole incident list costs both programs a
// connection, a query and a decode; nothing needs the list while no view
// shows it. A change while nothing watches only marks the list stale, and
// the first view to come fetches it.
#pragma once

namespace app::live {

class ListInterest {
 public:
  // A view starts showing the list. true: fetch now (it went stale while
  // nothing watched).
  bool watch();
  // A view stops showing it. Unbalanced calls are ignored.
  void unwatch();
  // The service says the list changed. true: fetch now.
  bool changed();
  // A fetch starts: changes after this moment are not in its answer.
  void fetching() { stale_ = false; }
  // A fetch failed: the list shown may be behind the service.
  void failed() { stale_ = true; }

 private:
  int watchers_ = 0;
  // Nothing fetched yet counts as stale.
  bool stale_ = true;
};

}  // namespace app::live
