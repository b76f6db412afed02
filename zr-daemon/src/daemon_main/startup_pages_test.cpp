#include "daemon_main/startup_pages.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Drops = std::vector<std::pair<uintptr_t, size_t>>;

// The drops of `smaps` read from a file through a buffer of `size` bytes.
Drops drops_of(const std::string& smaps, size_t size = 16384) {
  const int fd = ::memfd_create("smaps", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, smaps.data(), smaps.size()), static_cast<ssize_t>(smaps.size()));
  EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  std::vector<char> buffer(size);
  Drops out;
  EXPECT_TRUE(zr::daemon_main::for_each_droppable_in(
      fd, buffer, [&](uintptr_t s, size_t n) { out.emplace_back(s, n); }));
  ::close(fd);
  return out;
}

// Mappings of every kind; only the first and the last may be dropped.
const std::string kSmaps =
    "1000-3000 r-xp 00000000 08:01 42   /usr/lib/libx.so\n"
    "Rss:                   8 kB\n"
    "Anonymous:             0 kB\n"
    "VmFlags: rd ex mr mw me\n"
    "3000-4000 r--p 00002000 08:01 42   /usr/lib/libx.so\n"  // relocated: copied on write
    "Anonymous:             4 kB\n"
    "4000-5000 rw-p 00003000 08:01 42   /usr/lib/libx.so\n"  // writable data
    "Anonymous:             0 kB\n"
    "5000-6000 r--s 00000000 08:01 43   /tmp/shared\n"  // shared: never ours to drop
    "Anonymous:             0 kB\n"
    "6000-8000 r--p 00000000 00:00 0 \n"  // anonymous
    "Anonymous:             0 kB\n"
    "7fff0000-7fff2000 r-xp 00000000 00:00 0   [vdso]\n"
    "Anonymous:             0 kB\n"
    "9000-a000 r--p 00000000 08:01 44   /usr/lib/locale/C.utf8/LC_CTYPE\n"
    "Anonymous:             0 kB\n";

}  // namespace

TEST(StartupPages, OnlyPrivateReadOnlyFilePagesWithoutCopiesAreDropped) {
  EXPECT_EQ(drops_of(kSmaps), (Drops{{0x1000, 0x2000}, {0x9000, 0x1000}}));
  EXPECT_TRUE(drops_of("").empty());
}

// Read from a file through a small buffer, lines cross the reads and a path
// is longer than the buffer (its tail, read as a line, would look like a
// mapping of its own); the drops are those of the text read in one piece.
TEST(StartupPages, ReadingThroughABufferFindsTheSameMappings) {
  const std::string long_path = std::string(300, 'p') + "/f000-f100 r--p 0 08:01 47 x";
  const std::string smaps = kSmaps +
                            "b000-c000 r--p 00000000 08:01 45   /" + long_path + "\n"
                            "Anonymous:             0 kB\n"
                            "c000-d000 r--p 00000000 08:01 46   /" + long_path + "\n"
                            "Anonymous:             4 kB";  // no newline at the end
  const Drops whole = drops_of(smaps);
  ASSERT_EQ(whole, (Drops{{0x1000, 0x2000}, {0x9000, 0x1000}, {0xb000, 0x1000}}));
  for (size_t size : {128u, 131u, 200u, 16384u}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(drops_of(smaps, size), whole);
  }
}

TEST(StartupPages, DroppedPagesComeBackFromTheirFileUnchanged) {
  // A private read-only mapping of a file of our own, read once.
  char path[] = "/tmp/zr-startup-pages-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  std::string content(4 * page, 'k');
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  void* map = ::mmap(nullptr, content.size(), PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  ::unlink(path);
  ASSERT_NE(map, MAP_FAILED);
  const auto* bytes = static_cast<const volatile char*>(map);
  for (size_t i = 0; i < content.size(); i += page) ASSERT_EQ(bytes[i], 'k');
  std::vector<unsigned char> resident(4);
  ASSERT_EQ(::mincore(map, content.size(), resident.data()), 0);

  // And writable memory of ours that must keep what was written.
  static char written[64];
  std::strcpy(written, "kept");

  EXPECT_GT(zr::daemon_main::drop_startup_pages(), 0u);
  for (size_t i = 0; i < content.size(); i += page) EXPECT_EQ(bytes[i], 'k');
  EXPECT_STREQ(written, "kept");
  ::munmap(map, content.size());
}
