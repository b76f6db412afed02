// How the settings controls map model values: slider positions, the
// retention picker's options and the two port fields' rules.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app::present::settings {

// A slider over whole positions first…last; position p stands for the model
// value p × step × scale (the interval slider works in seconds, step 0.1,
// and the model holds milliseconds, scale 1000).
struct SliderScale {
  int first = 0, last = 0;
  double step = 1, scale = 1;
  // Positions one arrow key press moves (a drag still reaches every one).
  int keyStep = 1;

  // The model value of a position, not rounded further.
  double value(int position) const;
  // The nearest position, held inside first…last; `first` for a value that
  // is not finite.
  int position(double value) const;
};

// Ping interval 0.1–2.0 s in steps of 0.1 (model: milliseconds).
inline constexpr SliderScale kIntervalSlider{1, 20, 0.1, 1000};
// Packet-loss threshold 1–20 %, step 1.
inline constexpr SliderScale kLossSlider{1, 20, 1, 1};
// Latency threshold 50–500 ms, step 10.
inline constexpr SliderScale kLatencySlider{5, 50, 10, 1};
// Overlay opacity 0.2–1.0, continuous to the pointer (a thousandth per
// position); an arrow press moves it 5 %.
inline constexpr SliderScale kOpacitySlider{200, 1000, 0.001, 1, 50};

struct RetentionOption {
  int64_t hours;
  std::string label;  // retentionLabel(hours): "2 hours" … "7 days"
};
std::array<RetentionOption, 4> retentionOptions();
// The option holding exactly `hours`; nothing when none does.
std::optional<size_t> retentionOptionIndex(int64_t hours);

// The custom server's TCP port as typed. Blanks around it are ignored; an
// empty field clears the port; otherwise plain digits 1–65535 (no sign, no
// digit grouping). Anything else is refused and not sent.
struct PortEntry {
  enum class Kind { empty, port, refused };
  Kind kind = Kind::empty;
  std::optional<int64_t> port;
  bool operator==(const PortEntry&) const = default;
};
PortEntry parseCustomPort(std::string_view text);
inline constexpr std::string_view kCustomPortHint = "Enter a port from 1 to 65535, digits only.";

// The stream port as typed: plain digits (blanks around them ignored), of
// any size the model holds; nothing for other text, which leaves the port
// as it was. The send corrects the range.
std::optional<int64_t> parseStreamPort(std::string_view text);

// A port as the fields show it: plain digits, never grouped; empty for none.
std::string portText(std::optional<int64_t> port);

// The longest text the service takes in a field, in bytes of UTF-8: it
// refuses a longer one whole. The field takes no more than that.
inline constexpr size_t kHostFieldBytes = 253;  // the test server, the custom host
inline constexpr size_t kNameFieldBytes = 256;  // the custom server's name
// `text` cut to at most `maxBytes` bytes, at the edge of a character (a
// sequence that is not UTF-8 counts byte by byte).
std::string fitUtf8(std::string_view text, size_t maxBytes);
// An edit that made the field's text `after` (from `before`) cut to fit:
// only what the edit brought in gives way, at a character's edge, so the
// text around it stays; `cursor` is the byte offset after what was kept of
// it. An `after` that fits comes back as it is.
struct FittedEdit {
  std::string text;
  size_t cursor = 0;
  bool operator==(const FittedEdit&) const = default;
};
FittedEdit fitEdit(std::string_view before, std::string_view after, size_t maxBytes);
// The line under a field whose typing or paste was cut to fit.
std::string fieldLimitNote(size_t maxBytes);

}  // namespace app::present::settings
