/*
 * Checks the reading of socket tables at two levels: single rows through parseSocketRow, and a
 * whole folder of table files through loadSocketTables. Both paths end in endpointOf, so what is
 * compared is readable hosts and ports and not raw address bytes. The single rows set the cases
 * that must give nothing beside those that must parse, and the folder test then checks that the
 * files merge into one map keyed by inode. Both tests depend on the byte order of the machine and
 * are skipped where littleEndian is false.
 */
#include "platform/detect/socket_table.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>

#include "core/detect/endpoint_print.h"
#include "platform/detect/proc_files.h"

namespace app::detect::sys {
namespace {

// The captured tables hold words in the byte order of the machine that
// wrote them: a little-endian one.
bool littleEndian() { return std::endian::native == std::endian::little; }

TEST(SocketRow, CapturedRows) {
  if (!littleEndian()) GTEST_SKIP() << "rows captured on a little-endian machine";
  const struct {
    const char* line;
    Transport transport;
    bool ipv6;
    // nullopt means that the row must give no result; host and port are then not compared.
    std::optional<uint64_t> inode;
    const char* host;
    uint32_t port;
  } cases[] = {
      // IPv4 established (01), both ends
      {"   2: 010012C6:98BC 010012C6:01BB 01 00000000:00000000 00:00000000 00000000     0        0 "
       "470724 2 0000000067ced353 20 0 0 10 -1",
       Transport::tcp, false, 470724, "198.18.0.1", 443},
      // listening (0A): no remote end
      {"   0: 010012C6:01BB 00000000:0000 0A 00000000:00000001 00:00000000 00000000     0        0 "
       "470723 2 000000008799b207 100 0 0 10 0",
       Transport::tcp, false, std::nullopt, "", 0},
      // FIN_WAIT1 (04) and CLOSE_WAIT (08): not established
      {"   3: 010012C6:98D6 010012C6:01BB 04 00000001:00000000 01:00000014 00000000     0        0 "
       "470735 2 0000000088d8eb58 20 0 0 10 -1",
       Transport::tcp, false, std::nullopt, "", 0},
      {"   4: 010012C6:01BB 010012C6:98D6 08 00000000:00000001 00:00000000 00000000     0        0 "
       "470736 2 0000000044e3974a 20 0 1 10 -1",
       Transport::tcp, false, std::nullopt, "", 0},
      // an established connection not yet accepted has no inode
      {"   1: 010012C6:01BB 010012C6:B1E2 01 00000000:00000000 00:00000000 00000000     0        0 0 "
       "1 00000000225fab18 20 0 0 10 -1",
       Transport::tcp, false, std::nullopt, "", 0},
      // IPv6 established
      {"   2: 02000120000000000000000001000000:A7A0 02000120000000000000000001000000:20FB 01 "
       "00000000:00000000 00:00000000 00000000     0        0 470729 2 00000000817e0ccd 20 0 0 10 -1",
       Transport::tcp, true, 470729, "2001:2::1", 8443},
      // IPv4-mapped peer of an IPv6 socket: written as IPv4
      {"   3: 0000000000000000FFFF0000010012C6:98C6 0000000000000000FFFF0000010012C6:01BB 01 "
       "00000000:00000000 00:00000000 00000000     0        0 470732 2 00000000d41421f5 20 0 0 10 -1",
       Transport::tcp, true, 470732, "198.18.0.1", 443},
      // UDP connected (01) and unconnected (07)
      {" 8506: 010012C6:CA06 010012C6:0D96 01 00000000:00000000 00:00000000 00000000     0        0 "
       "470726 2 000000000ad80012 0",
       Transport::udp, false, 470726, "198.18.0.1", 3478},
      {"13172: 00000000:9C40 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 "
       "470727 2 00000000d17b517b 0",
       Transport::udp, false, std::nullopt, "", 0},
      {" 8652: 0000000000000000FFFF0000010012C6:8A98 0000000000000000FFFF0000010012C6:6987 01 "
       "00000000:00000000 00:00000000 00000000     0        0 470731 2 000000002a21edd4 0",
       Transport::udp, true, 470731, "198.18.0.1", 27015},
      // header and damaged rows
      {"  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
       "inode",
       Transport::tcp, false, std::nullopt, "", 0},
      {"   2: 010012C6:98BC 010012C6", Transport::tcp, false, std::nullopt, "", 0},
      {"   2: 010012C6:98BC 010012G6:01BB 01 0:0 0:0 0 0 0 7", Transport::tcp, false, std::nullopt, "", 0},
      {"   2: 010012C6:98BC 010012C6:01BB 01 0:0 0:0 0 0 0 7x", Transport::tcp, false, std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    auto row = parseSocketRow(c.line, c.transport, c.ipv6);
    // Fatal, because the lines below dereference both optionals: past this point they are both set
    // or both empty.
    ASSERT_EQ(row.has_value(), c.inode.has_value()) << c.line;
    if (!row) continue;
    EXPECT_EQ(row->inode, *c.inode) << c.line;
    EXPECT_EQ(endpointOf(row->remote), (Endpoint{c.host, c.port, c.transport})) << c.line;
  }
}

TEST(SocketTables, CapturedNamespace) {
  if (!littleEndian()) GTEST_SKIP() << "rows captured on a little-endian machine";
  std::map<uint64_t, Endpoint> table;
  for (const auto& [inode, remote] : loadSocketTables(DETECT_FIXTURES_DIR "/net")) {
    table.emplace(inode, endpointOf(remote));
  }
  // Two sockets may share a remote end, as 470724 and 470732 do, so entries are told apart by
  // inode and not by address.
  const std::map<uint64_t, Endpoint> expected = {
      {470725, {"198.18.0.1", 39100, Transport::tcp}},
      {470724, {"198.18.0.1", 443, Transport::tcp}},
      {470734, {"198.18.0.1", 39110, Transport::tcp}},
      {470730, {"2001:2::1", 42912, Transport::tcp}},
      {470729, {"2001:2::1", 8443, Transport::tcp}},
      {470732, {"198.18.0.1", 443, Transport::tcp}},
      {470726, {"198.18.0.1", 3478, Transport::udp}},
      {470731, {"198.18.0.1", 27015, Transport::udp}},
  };
  // The whole map is compared, so a row that should have been dropped fails here just as a missing
  // one does.
  EXPECT_EQ(table, expected);
  // A folder that does not exist gives an empty table, not an error.
  EXPECT_TRUE(loadSocketTables(DETECT_FIXTURES_DIR "/no-such-dir").empty());
}

}  // namespace
}  // namespace app::detect::sys
