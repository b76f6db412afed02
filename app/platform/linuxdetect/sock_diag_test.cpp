#include "sock_diag.h"

#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <map>
#include <vector>

#include "detect/endpoint_print.h"
#include "proc_files.h"

namespace app::detect::sys {
namespace {

// Datagrams captured from a namespace holding: TCP listeners on
// 198.18.0.1:443 and [2001:2::1]:8443, two accepted IPv4 pairs, an IPv6
// pair, an IPv6 socket connected to ::ffff:198.18.0.1:443 whose other end
// waits unaccepted (inode 0); IPv6 UDP connected to ::ffff:198.18.0.1:27015
// and [2001:2::1]:3479 and one unconnected. The TCP dump asked for every
// state, so the decoder's own filter is what drops the listeners. The
// headers are in the byte order of the capturing machine: little-endian.
std::vector<std::byte> captured(const char* name) {
  const auto text = readWholeFile(std::string(DETECT_FIXTURES_DIR "/diag/") + name);
  EXPECT_TRUE(text) << name;
  std::vector<std::byte> bytes;
  std::string digits;
  for (char c : text.value_or("")) {
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  }
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::byte>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::map<uint64_t, Endpoint> endpoints(const SocketTable& table) {
  std::map<uint64_t, Endpoint> out;
  for (const auto& [inode, remote] : table) out.emplace(inode, endpointOf(remote));
  return out;
}

std::vector<std::byte> joined(std::vector<std::byte> a, const std::vector<std::byte>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(DiagReplies, CapturedDumps) {
  if (std::endian::native != std::endian::little) GTEST_SKIP() << "captured on little-endian";
  const auto tcp = captured("tcp.hex"), udp6 = captured("udp6.hex"), done = captured("done.hex");
  ASSERT_EQ(tcp.size(), 1248u);

  SocketTable table;
  EXPECT_EQ(addDiagReplies(tcp, Transport::tcp, table), DiagStatus::more);
  EXPECT_EQ(endpoints(table), (std::map<uint64_t, Endpoint>{
                                  {49377520, {"198.18.0.1", 443, Transport::tcp}},
                                  {49377521, {"198.18.0.1", 55466, Transport::tcp}},
                                  {49377522, {"198.18.0.1", 443, Transport::tcp}},
                                  {49377524, {"2001:2::1", 8443, Transport::tcp}},
                                  {49377525, {"2001:2::1", 51302, Transport::tcp}},
                                  {49377526, {"198.18.0.1", 443, Transport::tcp}},  // mapped
                                  {49377527, {"198.18.0.1", 55474, Transport::tcp}},
                              }));

  // The IPv6 client in FIN_WAIT1 (4) instead: no longer a connection.
  auto closing = tcp;
  closing.at(124 + 132 + 17) = std::byte{4};
  table.clear();
  EXPECT_EQ(addDiagReplies(closing, Transport::tcp, table), DiagStatus::more);
  EXPECT_EQ(table.count(49377524), 0u);
  EXPECT_EQ(table.size(), 6u);

  table.clear();
  EXPECT_EQ(addDiagReplies(joined(udp6, done), Transport::udp, table), DiagStatus::done);
  EXPECT_EQ(endpoints(table), (std::map<uint64_t, Endpoint>{
                                  {49377528, {"198.18.0.1", 27015, Transport::udp}},
                                  {49377529, {"2001:2::1", 3479, Transport::udp}},
                              }));
}

TEST(DiagReplies, FailuresAreNotTables) {
  if (std::endian::native != std::endian::little) GTEST_SKIP() << "captured on little-endian";
  const auto tcp = captured("tcp.hex"), done = captured("done.hex");
  ASSERT_EQ(done.size(), 20u);
  // An error reply: nlmsgerr with -ENOENT (no diag module for the protocol).
  const std::vector<std::byte> error = [] {
    const uint8_t raw[] = {0x24, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,
                           0x48, 0, 0, 0, 0x14, 0, 0x01, 0x03, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<std::byte> b;
    for (uint8_t x : raw) b.push_back(static_cast<std::byte>(x));
    return b;
  }();
  auto failedDone = done;
  // The dump's result after the end's header: -EINTR.
  for (size_t i = 16; i < 20; ++i) failedDone.at(i) = std::byte{0xFF};
  failedDone.at(16) = std::byte{0xFC};
  auto interrupted = done;
  interrupted.at(6) |= std::byte{0x10};  // NLM_F_DUMP_INTR
  const struct {
    const char* what;
    std::vector<std::byte> datagram;
  } cases[] = {
      {"error reply", error},
      {"dump failed", failedDone},
      {"dump interrupted", interrupted},
      {"cut inside a message", std::vector<std::byte>(tcp.begin(), tcp.begin() + 990)},
      {"cut inside a header", std::vector<std::byte>(tcp.begin(), tcp.begin() + 130)},
  };
  for (const auto& c : cases) {
    SocketTable table;
    EXPECT_EQ(addDiagReplies(c.datagram, Transport::tcp, table), DiagStatus::failed) << c.what;
  }
}

}  // namespace
}  // namespace app::detect::sys
