/*
 * Converts between what the settings controls show and what the model holds. Slider positions
 * scale to model values and back, port text is trimmed and read as bare digits, and text over a
 * field's byte limit is cut. fitEdit finds what an edit brought in by comparing the text before
 * and after, then leaves the cut at a character's edge to fitUtf8.
 */
#include "core/present/settings/controls.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/present/popover/retention.h"

namespace app::present::settings {

namespace {

std::string_view trimBlanks(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Plain ASCII digits that fit an int64_t.
std::optional<int64_t> plainDigits(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // from_chars alone would accept a leading minus sign, so every character is checked first.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for int64_t ends here as an error, not as a wrapped value.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

constexpr int64_t kRetentionHours[] = {2, 24, 48, 168};

}  // namespace

double SliderScale::value(int position) const { return position * step * scale; }

int SliderScale::position(double value) const {
  if (!std::isfinite(value)) return first;
  // Reverses value(): 250 ms on the interval slider is 250 / 1000 / 0.1 = 2.5 steps, which rounds
  // to 3.
  double steps = std::round(value / scale / step);
  // The bounds are compared as doubles before the cast, because converting a double outside int's
  // range is undefined.
  if (steps <= first) return first;
  if (steps >= last) return last;
  return static_cast<int>(steps);
}

std::array<RetentionOption, 4> retentionOptions() {
  std::array<RetentionOption, 4> out;
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = {kRetentionHours[i], popover::retentionLabel(kRetentionHours[i])};
  }
  return out;
}

std::optional<size_t> retentionOptionIndex(int64_t hours) {
  for (size_t i = 0; i < std::size(kRetentionHours); ++i) {
    if (kRetentionHours[i] == hours) return i;
  }
  return std::nullopt;
}

PortEntry parseCustomPort(std::string_view text) {
  text = trimBlanks(text);
  if (text.empty()) return {PortEntry::Kind::empty, std::nullopt};
  auto value = plainDigits(text);
  if (!value || *value < 1 || *value > 65535) return {PortEntry::Kind::refused, std::nullopt};
  return {PortEntry::Kind::port, *value};
}

std::optional<int64_t> parseStreamPort(std::string_view text) { return plainDigits(trimBlanks(text)); }

std::string portText(std::optional<int64_t> port) {
  return port ? std::to_string(*port) : std::string();
}

std::string fitUtf8(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  size_t end = maxBytes;
  // Back over continuation bytes to the lead byte of the character the
  // limit falls in; keep that character only when it ends at the limit.
  size_t lead = end;
  // text[lead] is in bounds because the text is longer than maxBytes here. Three steps back are
  // enough, as a UTF-8 character has at most three continuation bytes.
  while (lead > 0 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80 && end - lead < 3)
    --lead;
  // A lead byte found before the limit belongs to a character that crosses it, so the cut moves
  // back there: "ab" plus a 2-byte letter at limit 3 is cut at 2.
  if (lead < end && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0xC0) end = lead;
  return std::string(text.substr(0, end));
}

FittedEdit fitEdit(std::string_view before, std::string_view after, size_t maxBytes) {
  if (after.size() <= maxBytes) return {std::string(after), after.size()};
  auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  // p counts the shared bytes at the front. It then backs off continuation bytes, since two
  // different letters can begin with the same byte.
  size_t p = 0;
  while (p < before.size() && p < after.size() && before[p] == after[p]) ++p;
  while (p > 0 && p < after.size() && continuation(after[p])) --p;
  size_t s = 0;
  // Keeps the shared end from overlapping the shared front; otherwise a repeated letter, as in
  // "aa" becoming "aaa", would be counted twice.
  const size_t most = std::min(before.size(), after.size()) - p;
  while (s < most && before[before.size() - 1 - s] == after[after.size() - 1 - s]) ++s;
  while (s > 0 && continuation(after[after.size() - s])) --s;
  // p + s is at most before.size(), so this happens only when the old text was itself over the
  // limit. The new text is then cut from its end.
  if (p + s > maxBytes) {
    std::string cut = fitUtf8(after, maxBytes);
    return {cut, cut.size()};
  }
  // For "abcd" becoming "abXYZcd" at limit 6, p and s are both 2, so 2 of the 3 new bytes stay and
  // the cursor lands at 4.
  const std::string inserted = fitUtf8(after.substr(p, after.size() - p - s), maxBytes - p - s);
  return {std::string(after.substr(0, p)) + inserted + std::string(after.substr(after.size() - s)),
          p + inserted.size()};
}

std::string fieldLimitNote(size_t maxBytes) {
  return "At most " + std::to_string(maxBytes) +
         " bytes fit here (a letter beyond plain A\u2013Z takes 2 to 4); the rest was left out.";
}

}  // namespace app::present::settings
