// Where the readiness check's load comes from: three GETs of 8,000,000
// bytes each from a speed-test endpoint that answers "/__down?bytes=N"
// with N bytes and ignores the "cache" value (a fresh UUID per request, so
// no cache between here and the endpoint can answer instead).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app::readiness {

// The public endpoint the application uses, and its name in the caption.
inline constexpr std::string_view kDefaultDownloadBase = "https://speed.cloudflare.com";
inline constexpr std::string_view kDownloadServiceName = "Cloudflare";

// For tests and the lab only: a base address that replaces the default, so
// no check ever reaches outside a test's own network.
inline constexpr const char* kDownloadBaseVariable = "ZR_READINESS_URL";

inline constexpr int kDownloadCount = 3;
inline constexpr uint64_t kBytesPerDownload = 8'000'000;
// Below this many bytes in all the load did not happen.
inline constexpr uint64_t kMinimumLoadBytes = 1'000'000;

// `environmentValue` (the variable's value, or null) when set and not
// empty, else the default.
std::string downloadBase(const char* environmentValue);

// The base's scheme and authority with the path "/__down" and the query
// "bytes=8000000&cache=<uuid>"; any path, query or fragment of the base is
// dropped. Nothing when the base is not an http or https address with a
// host, or the uuid is not 36 characters of hex digits and hyphens.
std::optional<std::string> downloadUrl(std::string_view base, std::string_view uuid);

}  // namespace app::readiness
