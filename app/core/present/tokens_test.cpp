/*
 * Compares a selection of palette entries with their decimal channels, then checks paint opacity
 * and the colours of the three states.
 */
#include <gtest/gtest.h>

#include "core/present/tokens.h"

namespace app::present {
namespace {

TEST(Tokens, HexValuesAndOpacities) {
  struct Row {
    Token token;
    Rgba want;
  };
  // Exact comparison works for the opacities because the table passes its literals through without
  // arithmetic.
  const Row rows[] = {
      {Token::textFaint, {102, 102, 111, 1}},   {Token::green, {48, 209, 88, 1}},
      {Token::red, {255, 69, 58, 1}},           {Token::amber, {255, 159, 10, 1}},
      {Token::fill04, {255, 255, 255, 0.04}},    {Token::fill14, {255, 255, 255, 0.14}},
      {Token::greenTint, {48, 209, 88, 0.16}},   {Token::popoverBG, {28, 28, 32, 0.94}},
      {Token::overlayIncidentBG, {26, 20, 20, 0.78}}, {Token::neutral, {142, 142, 147, 1}},
  };
  for (const auto& r : rows) EXPECT_EQ(rgba(r.token), r.want) << static_cast<int>(r.token);
}

TEST(Tokens, RedTintIsRedAtTheGivenOpacityAndStatesMapToTheirColours) {
  EXPECT_EQ(rgba(redTint(0.16)), (Rgba{255, 69, 58, 0.16}));
  // Halving a double is exact here, so 0.16 * 0.5 equals the literal 0.08; other factors may round
  // and need a tolerance.
  EXPECT_EQ(rgba(Paint{Token::greenTint, 0.5}).a, 0.08);
  EXPECT_EQ(stateToken(ConnectionState::healthy), Token::green);
  EXPECT_EQ(stateToken(ConnectionState::degraded), Token::amber);
  EXPECT_EQ(stateToken(ConnectionState::incident), Token::red);
}

}  // namespace
}  // namespace app::present
