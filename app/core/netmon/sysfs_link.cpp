/*
 * Derives a link's class from which entries exist in its sysfs folder and from the number in
 * "type". The kind and the tunnel mark are decided separately, so a tap device with type 1 and
 * tun_flags is both Ethernet and a tunnel. A failed read is not reported; it just matches none of
 * the types.
 */
#include "core/netmon/sysfs_link.h"

#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace app::netmon {

namespace {

constexpr long kArphrdEther = 1;
constexpr long kArphrdPpp = 512;
constexpr long kArphrdNone = 65534;

std::optional<long> readType(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!(in >> text)) return std::nullopt;
  long v = 0;
  // from_chars stops at the first character that is not part of the number, so the end check is
  // what rejects "1x" instead of reading it as 1.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

bool present(const std::filesystem::path& p) {
  std::error_code ec;
  // phy80211 is a link into the device tree; whether its target exists
  // does not matter.
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

}  // namespace

LinkClass classifyLink(const std::filesystem::path& classNetDir, std::string_view name) {
  LinkClass c;
  // A name that could leave the folder classifies as nothing.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return c;
  }
  auto dir = classNetDir / std::string(name);
  auto type = readType(dir / "type");
  std::error_code ec;
  // The wireless signs are tested before the type because Wi-Fi interfaces normally report type 1
  // as well and would otherwise pass for Ethernet.
  if (present(dir / "phy80211") || std::filesystem::is_directory(dir / "wireless", ec)) {
    c.kind = Context::NetworkKind::wifi;
  } else if (type == kArphrdEther) {
    c.kind = Context::NetworkKind::ethernet;
  }
  c.tunnel = type == kArphrdNone || type == kArphrdPpp || present(dir / "tun_flags");
  return c;
}

}  // namespace app::netmon
