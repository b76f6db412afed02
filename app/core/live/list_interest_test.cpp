#include "core/live/list_interest.h"

#include <gtest/gtest.h>

#include <string>

namespace app::live {
namespace {

// Each step is one call; `fetch` is what a call that can start a fetch
// returned (empty for calls that return nothing). 'w' watch, 'u' unwatch,
// 'c' changed, 's' a fetch starts, 'f' it failed.
TEST(ListInterest, FetchesOnlyForAWatcherAndCatchesUpWhenOneComes) {
  struct Case {
    const char* name;
    std::string steps;
    std::string fetch;  // per step: 'y' fetch, 'n' no fetch, '.' no answer
  } cases[] = {
      {"nothing fetched yet: the first viewer fetches", "w", "y"},
      {"changes while unwatched wait for the viewer", "sccw", ".nny"},
      {"a fresh list is not fetched again for a viewer", "sw", ".n"},
      {"a watched list follows each change", "swcc", ".nyy"},
      {"a second viewer finds the list current", "swcw", ".nyn"},
      {"the last viewer gone, changes wait again", "swwuucw", ".nn..ny"},
      {"one viewer left still follows changes", "swwuc", ".nn.y"},
      {"a change during a fetch is caught up later", "cscw", "n.ny"},
      {"a failed fetch is fetched again for the next viewer", "swuf w", ".n.. y"},
      {"an unbalanced unwatch does not hide a viewer", "suwc", "..ny"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ListInterest interest;
    std::string got;
    for (char step : c.steps) {
      switch (step) {
        case 'w': got += interest.watch() ? 'y' : 'n'; break;
        case 'u': interest.unwatch(); got += '.'; break;
        case 'c': got += interest.changed() ? 'y' : 'n'; break;
        case 's': interest.fetching(); got += '.'; break;
        case 'f': interest.failed(); got += '.'; break;
        default: got += ' '; break;
      }
    }
    EXPECT_EQ(got, c.fetch);
  }
}

}  // namespace
}  // namespace app::live
