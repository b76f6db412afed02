// Lets the service's events ride on the overlay's animation steps.
//
// In trouble the overlay's dot steps about 13 times a second and the
// service sends its events at other moments; each read of the socket woke
// the application on its own, and in a virtual machine every wake-up costs
// more than what it reads. While the dot animates and its next step is
// near, the socket is left unwatched and what arrived meanwhile is read at
// the step, before the step is painted: one wake-up for both, and the
// overlay shows the news in the frame that reads it.
//
// Nothing waits longer than kBoundMs (the overlay's own bound for showing a
// change), and nothing waits at all while no animation runs: a step farther
// than that is not waited for, the reader reads on its own when a step is
// late, and a stopped animation gives the socket back at once.
//
// One reader (the service link) and one animation (the shown dot), both on
// the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace app::link {

class ReadPacing {
 public:
  struct Reader {
    // nullopt: watch the socket, read as it comes. A value: leave it
    // unwatched for up to that many milliseconds; after that the reader
    // reads what came and watches again by itself.
    std::function<void(std::optional<int> holdMs)> hold;
    // Reads what has arrived, now, without waiting.
    std::function<void()> drain;
  };

  // The longest an event may wait for a step.
  static constexpr int kBoundMs = 125;
  // How late a step may come before the reader stops waiting for it.
  static constexpr int kLateMs = 10;

  // How long events may wait for a step due in `nextStepMs`: until just
  // after it when that stays within the bound; nullopt (read at once)
  // otherwise.
  static std::optional<int> holdFor(int64_t nextStepMs);

  // The reader, watching when attached; an empty one (or detach()) leaves
  // the reader that was attached watching, unpaced.
  void attach(Reader reader);
  void detach();

  // The animation is taking a step: what came is read now, before it is
  // painted. Nested calls (a step taken while a read delivers) do nothing.
  void step();
  // The animation's next step is due in `ms` (after each step, or when it
  // starts or changes rhythm).
  void nextStepIn(int64_t ms);
  // The animation stopped (hidden, covered, unmapped): read as it comes.
  void stopped();

  // Whether the socket is left for the next step.
  bool holding() const { return holding_; }

 private:
  void setHold(std::optional<int> ms);

  Reader reader_;
  bool holding_ = false;
  bool draining_ = false;
};

}  // namespace app::link
