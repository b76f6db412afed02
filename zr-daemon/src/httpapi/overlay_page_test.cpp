/*
 * Checks the overlay template and the page built from it by counting substrings in both. The first
 * test compares counts and sizes before and after token insertion; the second scans the raw
 * template for external references and required markup.
 */
#include "httpapi/overlay_page.h"

#include <gtest/gtest.h>

namespace {

size_t count(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  // Advancing by one byte, not by the needle's length, counts overlapping matches too.
  for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST(OverlayPage, InsertsTheTokenEverywhereThePlaceholderStands) {
  const std::string token = "00112233445566778899aabbccddeeff0011223344556677";
  const size_t placeholders = count(zr::httpapi::overlay_template(), "__KORVANELLE_TOKEN__");
  ASSERT_GE(placeholders, 1u);
  std::string page = zr::httpapi::overlay_page(token);
  EXPECT_EQ(count(page, "__KORVANELLE_TOKEN__"), 0u);
  EXPECT_EQ(count(page, token), placeholders);
  // The placeholder is 20 bytes and this token 48, so each replacement grows the page by 28.
  EXPECT_EQ(page.size(), zr::httpapi::overlay_template().size() + placeholders * (token.size() - 20));
}

TEST(OverlayPage, IsSelfContained) {
  std::string_view page = zr::httpapi::overlay_template();
  for (const char* external : {"http://", "https://", "src=", "href=", "@import", "url("}) {
    EXPECT_EQ(count(page, external), 0u) << external;
  }
  EXPECT_EQ(page.substr(0, 15), "<!doctype html>");
  EXPECT_NE(page.find("<title>Korvanelle Overlay</title>"), std::string_view::npos);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string_view::npos);
}

}  // namespace
