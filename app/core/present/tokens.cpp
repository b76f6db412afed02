/*
 * Resolves palette tokens to concrete colours. The table overload of rgba() gives a token its base
 * colour and opacity, the Paint overload scales that opacity, and stateToken picks the token for a
 * connection state.
 */
#include "core/present/tokens.h"

namespace app::present {

Rgba rgba(Token t) {
  auto white = [](double a) { return Rgba{255, 255, 255, a}; };
  auto with = [](Rgba c, double a) {
    c.a = a;
    return c;
  };
  switch (t) {
    case Token::textPrimary: return fromHex(0xF4F4F6);
    case Token::textSecondary: return fromHex(0xDCDCE2);
    case Token::textTertiary: return fromHex(0x9A9AA4);
    case Token::textLabel: return fromHex(0x7D7D86);
    case Token::textFaint: return fromHex(0x66666F);
    case Token::textFaintest: return fromHex(0x55555E);
    case Token::green: return fromHex(0x30D158);
    case Token::red: return fromHex(0xFF453A);
    case Token::redSoft: return fromHex(0xFF6B60);
    case Token::redText: return fromHex(0xF0B3AE);
    case Token::amber: return fromHex(0xFF9F0A);
    case Token::neutral: return fromHex(0x8E8E93);
    case Token::accent: return fromHex(0x0A84FF);
    case Token::fill04: return white(0.04);
    case Token::fill06: return white(0.06);
    case Token::fill10: return white(0.10);
    case Token::fill14: return white(0.14);
    // Repeats the hex of Token::green, so a new green has to be entered in both lines for the tint
    // to match.
    case Token::greenTint: return with(fromHex(0x30D158), 0.16);
    case Token::popoverBG: return with(fromHex(0x1C1C20), 0.94);
    case Token::overlayBG: return with(fromHex(0x18181C), 0.72);
    case Token::overlayIncidentBG: return with(fromHex(0x1A1414), 0.78);
    case Token::white: return white(1);
    case Token::black: return Rgba{0, 0, 0, 1};
  }
  // For a value outside the enumerators: opaque black, the defaults of Rgba.
  return Rgba{};
}

Rgba rgba(Paint p) {
  Rgba c = rgba(p.token);
  // Multiplies rather than replaces: greenTint at 0.5 becomes 0.16 * 0.5 = 0.08.
  c.a *= p.opacity;
  return c;
}

Token stateToken(ConnectionState s) {
  switch (s) {
    case ConnectionState::healthy: return Token::green;
    // The status header's badge does not follow this rule; it stays green while degraded.
    case ConnectionState::degraded: return Token::amber;
    case ConnectionState::incident: return Token::red;
  }
  return Token::green;
}

}  // namespace app::present
