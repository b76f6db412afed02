/*
 * Turns the kernel's text tables of TCP and UDP sockets into a lookup from inode to remote end.
 * loadSocketTablesAt reads up to four files, addSocketRows splits each into lines, and
 * parseSocketRow keeps those with a remote port and an owner. Addresses stay as raw bytes in the
 * table; endpointOf formats them as text only when asked, so unused rows cost no formatting.
 */
#include "platform/detect/socket_table.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/detect/proc_files.h"

namespace app::detect::sys {
namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Exactly `text.size()` hex digits (at most 8) into `out`.
bool parseHex(std::string_view text, uint32_t& out) {
  // Eight digits fill 32 bits exactly; a ninth would push the first out of the word.
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    const int d = hexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  out = v;
  return true;
}

// A newline ends a token but is not skipped, so further calls return empty tokens rather than run
// into the next line.
std::string_view nextToken(std::string_view& rest) {
  size_t i = 0;
  while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
  size_t j = i;
  while (j < rest.size() && rest[j] != ' ' && rest[j] != '\t' && rest[j] != '\n') ++j;
  std::string_view token = rest.substr(i, j - i);
  rest.remove_prefix(j);
  return token;
}

// "ADDR:PORT" with ADDR of 8 (IPv4) or 32 (IPv6) hex digits; each group of
// 8 is one 32-bit word in host byte order.
bool parseAddress(std::string_view token, bool ipv6, std::array<uint8_t, 16>& bytes,
                  uint32_t& port) {
  const size_t colon = token.find(':');
  const size_t words = ipv6 ? 4 : 1;
  // This also rejects a missing colon, since npos equals neither 8 nor 32, and it keeps the substr
  // calls below in range.
  if (colon != words * 8) return false;
  for (size_t w = 0; w < words; ++w) {
    uint32_t word = 0;
    if (!parseHex(token.substr(w * 8, 8), word)) return false;
    // Copying the word in host order restores the address bytes. On a little-endian machine
    // "0100007F" becomes 7F 00 00 01, which is 127.0.0.1.
    std::memcpy(&bytes[w * 4], &word, 4);
  }
  const std::string_view portText = token.substr(colon + 1);
  // Ports are plain numbers and need no swapping: "01BB" is 443. Four digits keep the value within
  // uint16_t.
  return portText.size() == 4 && parseHex(portText, port);
}

}  // namespace

Endpoint endpointOf(const RemoteEnd& r) {
  char text[INET6_ADDRSTRLEN] = {};
  const auto& b = r.address;
  // An IPv4 peer of an IPv6 socket appears as ::ffff:198.18.0.1. Printing just its last four bytes
  // gives the same text as for an IPv4 socket.
  const bool mapped = r.ipv6 && std::all_of(b.begin(), b.begin() + 10, [](uint8_t x) { return x == 0; }) &&
                      b[10] == 0xFF && b[11] == 0xFF;
  if (!r.ipv6) {
    inet_ntop(AF_INET, b.data(), text, sizeof text);
  } else if (mapped) {
    inet_ntop(AF_INET, b.data() + 12, text, sizeof text);
  } else {
    inet_ntop(AF_INET6, b.data(), text, sizeof text);
  }
  return Endpoint{text, r.port, r.transport};
}

std::optional<SocketRow> parseSocketRow(std::string_view line, Transport transport, bool ipv6) {
  std::string_view rest = line;
  const std::string_view slot = nextToken(rest);
  if (slot.empty() || slot.back() != ':') return std::nullopt;  // the header
  // Zeroed because an IPv4 address fills only the first 4 of the 16 bytes.
  std::array<uint8_t, 16> local{}, remote{};
  uint32_t localPort = 0, remotePort = 0, state = 0;
  if (!parseAddress(nextToken(rest), ipv6, local, localPort)) return std::nullopt;
  if (!parseAddress(nextToken(rest), ipv6, remote, remotePort)) return std::nullopt;
  if (!parseHex(nextToken(rest), state)) return std::nullopt;
  if (remotePort == 0) return std::nullopt;  // unconnected, listening
  // The state test is for TCP alone; a UDP row with a remote port passes in any state.
  if (transport == Transport::tcp && state != 0x01) return std::nullopt;
  // Slot, two addresses and state were tokens 1 to 4, so these are 5 to 9 and the inode is the
  // 10th. A pair joined by a colon counts as one token.
  for (int i = 0; i < 5; ++i) nextToken(rest);  // queues, timer, retransmits, uid, timeout
  const std::string_view inodeText = nextToken(rest);
  uint64_t inode = 0;
  if (inodeText.empty()) return std::nullopt;
  for (char c : inodeText) {
    if (c < '0' || c > '9') return std::nullopt;
    inode = inode * 10 + static_cast<uint64_t>(c - '0');
  }
  // A connection still waiting to be accepted has inode 0 and belongs to
  // no descriptor.
  if (inode == 0) return std::nullopt;
  SocketRow row;
  row.inode = inode;
  row.remote = RemoteEnd{remote, static_cast<uint16_t>(remotePort), ipv6, transport};
  return row;
}

void addSocketRows(std::string_view text, Transport transport, bool ipv6, SocketTable& table) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (auto row = parseSocketRow(text.substr(pos, end - pos), transport, ipv6)) {
      table.emplace(row->inode, row->remote);
    }
    pos = end + 1;
  }
}

SocketTable loadSocketTablesAt(int dirFd, const std::string& netDir, std::string& buffer) {
  SocketTable table;
  const struct {
    const char* name;
    Transport transport;
    bool ipv6;
  } files[] = {{"/tcp", Transport::tcp, false},
               {"/tcp6", Transport::tcp, true},
               {"/udp", Transport::udp, false},
               {"/udp6", Transport::udp, true}};
  for (const auto& f : files) {
    const int fd = ::openat(dirFd, (netDir + f.name).c_str(), O_RDONLY | O_CLOEXEC);
    // A table that cannot be opened is skipped, and the others still load.
    if (fd < 0) continue;
    // The rows hold copies of their values, so the next file may overwrite the buffer.
    if (readWholeDescriptor(fd, buffer)) addSocketRows(buffer, f.transport, f.ipv6, table);
    ::close(fd);
  }
  return table;
}

SocketTable loadSocketTables(const std::string& netDir) {
  std::string buffer;
  // AT_FDCWD makes a relative netDir start from the working directory.
  return loadSocketTablesAt(AT_FDCWD, netDir, buffer);
}

}  // namespace app::detect::sys
