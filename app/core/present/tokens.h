// The application's palette. Presentation rules return a Token (or a Paint
// for the translucent tints); one table maps tokens to colours, so a rule's
// choice of colour is a value a table test can compare.
#pragma once

#include <cstdint>

#include "core/appmodel/types.h"

namespace app::present {

enum class Token {
  textPrimary,
  textSecondary,
  textTertiary,
  textLabel,
  textFaint,
  textFaintest,
  green,
  red,
  redSoft,
  redText,
  amber,
  // The colour of no state at all: nothing measured, so neither good nor bad.
  neutral,
  accent,
  fill04,
  fill06,
  fill10,
  fill14,
  greenTint,
  popoverBG,
  overlayBG,
  overlayIncidentBG,
  white,
  black,
};

// An sRGB colour with opacity 0..1; the channels are exactly the hex bytes.
struct Rgba {
  uint8_t r = 0, g = 0, b = 0;
  double a = 1;
  bool operator==(const Rgba&) const = default;
};

// A token drawn at an extra opacity (the red tint is `red` at 0.16 or 0.14).
struct Paint {
  Token token = Token::textPrimary;
  double opacity = 1;
  bool operator==(const Paint&) const = default;
};

Rgba rgba(Token t);
// The token's colour with its own opacity multiplied by the paint's.
Rgba rgba(Paint p);

// 0xRRGGBB at opacity 1.
constexpr Rgba fromHex(uint32_t hex) {
  return Rgba{static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8),
              static_cast<uint8_t>(hex), 1};
}

inline Paint redTint(double opacity) { return Paint{Token::red, opacity}; }

// The one rule by which a state is coloured: green, amber, red.
Token stateToken(ConnectionState s);

}  // namespace app::present
