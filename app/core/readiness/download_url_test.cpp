/*
 * Checks the URL builder with tables of accepted and refused bases, malformed UUIDs, and set,
 * empty and null environment values.
 */
#include "core/readiness/download_url.h"

#include <gtest/gtest.h>

namespace app::readiness {
namespace {

constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(DownloadUrl, BuildsPathAndQueryFromTheBase) {
  struct Row {
    std::string_view base;
    std::optional<std::string> url;
  };
  // The byte count is written out, so a change to kBytesPerDownload shows up as a failure here.
  const std::string q = "/__down?bytes=8000000&cache=" + std::string(kId);
  // The accepted rows cover a port, an upper-case scheme, a dropped path, query and fragment, and
  // an IPv6 host; the refused ones a wrong or absent scheme, an empty host, a blank and a user
  // name.
  const Row rows[] = {
      {"https://speed.cloudflare.com", "https://speed.cloudflare.com" + q},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080" + q},
      {"HTTP://203.0.113.3:80/", "http://203.0.113.3:80" + q},
      {"https://example.test/some/path?x=1#f", "https://example.test" + q},
      {"http://[::1]:9000", "http://[::1]:9000" + q},
      {"ftp://example.test", std::nullopt},
      {"example.test", std::nullopt},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"http://a b", std::nullopt},
      {"http://user@evil.test", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(downloadUrl(r.base, kId), r.url) << r.base;
}

TEST(DownloadUrl, RefusesAnythingButAUuid) {
  EXPECT_EQ(downloadUrl("http://h", "not-a-uuid"), std::nullopt);
  // The first 36 characters are valid; the extra "&x=1" makes the length 40, which keeps a second
  // parameter out of the query.
  EXPECT_EQ(downloadUrl("http://h", "0f8fad5b-d9cb-469f-a165-70867728950e&x=1"), std::nullopt);
  // The length is right at 36, so only the final "g" can cause the refusal.
  EXPECT_EQ(downloadUrl("http://h", "0f8fad5b-d9cb-469f-a165-70867728950g"), std::nullopt);
}

TEST(DownloadUrl, BaseFromTheEnvironmentOnlyWhenSet) {
  EXPECT_EQ(downloadBase(nullptr), std::string(kDefaultDownloadBase));
  EXPECT_EQ(downloadBase(""), std::string(kDefaultDownloadBase));
  EXPECT_EQ(downloadBase("http://203.0.113.3:8080"), "http://203.0.113.3:8080");
}

}  // namespace
}  // namespace app::readiness
