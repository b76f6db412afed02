/*
 * Builds the address of one download from a base address and a UUID. downloadBase() picks the
 * base, and downloadUrl() keeps only its scheme and authority, checks both inputs and appends a
 * fixed path and query.
 */
#include "core/readiness/download_url.h"

#include <cctype>

namespace app::readiness {

namespace {

// `prefix` must be lower case, since only `s` is lowered.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

// Hex digits and hyphens need no escaping, so an accepted value can go into the query as it is.
bool isUuid(std::string_view u) {
  if (u.size() != 36) return false;
  for (char c : u) {
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-') return false;
  }
  return true;
}

}  // namespace

std::string downloadBase(const char* environmentValue) {
  if (environmentValue && *environmentValue) return environmentValue;
  return std::string(kDefaultDownloadBase);
}

std::optional<std::string> downloadUrl(std::string_view base, std::string_view uuid) {
  if (!isUuid(uuid)) return std::nullopt;
  std::string_view scheme;
  if (startsWithNoCase(base, "https://")) {
    scheme = "https://";
  } else if (startsWithNoCase(base, "http://")) {
    scheme = "http://";
  } else {
    return std::nullopt;
  }
  std::string_view rest = base.substr(scheme.size());
  // Without a delimiter find_first_of gives npos, and substr then takes the whole rest.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty()) return std::nullopt;
  for (char c : authority) {
    auto u = static_cast<unsigned char>(c);
    // Blanks, control characters, backslashes and user names are refused, so the text copied into
    // the URL stays a plain host and port.
    if (u <= 0x20 || u == 0x7f || c == '\\' || c == '@') return std::nullopt;
  }
  return std::string(scheme) + std::string(authority) +
         "/__down?bytes=" + std::to_string(kBytesPerDownload) + "&cache=" + std::string(uuid);
}

}  // namespace app::readiness
