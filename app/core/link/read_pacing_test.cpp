#include "core/link/read_pacing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace app::link {
namespace {

TEST(ReadPacing, EventsWaitForAStepOnlyWhenItComesWithinTheBound) {
  struct Case {
    int64_t nextStepMs;
    std::optional<int> hold;
  };
  // Steps in an incident are 49–95 ms apart in the middle of a breath and
  // 252 ms at its ends.
  const Case cases[] = {
      {49, 59},
      {95, 105},
      {115, 125},  // the bound itself, the step's lateness included
      {116, std::nullopt},
      {252, std::nullopt},
      {0, 10},   // due now
      {-5, 10},  // overdue: taken in a moment
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadPacing::holdFor(c.nextStepMs), c.hold) << "next step in " << c.nextStepMs;
    if (auto hold = ReadPacing::holdFor(c.nextStepMs)) {
      EXPECT_LE(*hold, ReadPacing::kBoundMs);
    }
  }
}

// What the reader was told, in order: "hold N", "watch", "drain".
struct Calls {
  std::vector<std::string> log;
  ReadPacing::Reader reader() {
    return {[this](std::optional<int> ms) { log.push_back(ms ? "hold " + std::to_string(*ms) : "watch"); },
            [this] { log.push_back("drain"); }};
  }
};

TEST(ReadPacing, ReadsAtTheStepsWhileTheyAreNearAndAtOnceOtherwise) {
  ReadPacing pacing;
  Calls calls;
  pacing.attach(calls.reader());
  pacing.nextStepIn(60);
  EXPECT_TRUE(pacing.holding());
  pacing.step();
  pacing.nextStepIn(80);  // the deadline follows the step
  pacing.step();
  pacing.nextStepIn(252);  // the dim end of the breath: too far to wait
  EXPECT_FALSE(pacing.holding());
  pacing.nextStepIn(300);  // still watching: nothing to tell
  pacing.step();
  pacing.nextStepIn(50);
  pacing.stopped();  // hidden: read as it comes, at once
  pacing.stopped();
  EXPECT_FALSE(pacing.holding());
  EXPECT_EQ(calls.log, (std::vector<std::string>{"hold 70", "drain", "hold 90", "drain", "watch", "drain",
                                                 "hold 60", "watch"}));
}

TEST(ReadPacing, AStepTakenWhileAReadDeliversDoesNotReadAgain) {
  ReadPacing pacing;
  int drains = 0;
  pacing.attach({[](std::optional<int>) {},
                 [&] {
                   ++drains;
                   pacing.step();  // a delivered event made the dot step early
                 }});
  pacing.step();
  EXPECT_EQ(drains, 1);
  pacing.step();
  EXPECT_EQ(drains, 2);
}

TEST(ReadPacing, AReaderThatGoesIsLeftWatchingAndWithoutOneNothingIsHeld) {
  ReadPacing pacing;
  Calls first, second;
  pacing.attach(first.reader());
  pacing.nextStepIn(60);
  pacing.attach(second.reader());
  EXPECT_EQ(first.log, (std::vector<std::string>{"hold 70", "watch"}));
  pacing.nextStepIn(60);
  pacing.detach();
  EXPECT_EQ(second.log, (std::vector<std::string>{"hold 70", "watch"}));
  pacing.nextStepIn(60);  // no reader: nobody to hold, nothing to read
  pacing.step();
  EXPECT_FALSE(pacing.holding());
  EXPECT_EQ(second.log.size(), 2u);
}

}  // namespace
}  // namespace app::link
