/*
 * Builds a small process tree on disk and runs ProcPoll against it. Each test creates a FakeProc,
 * fills it with stat files, task folders, descriptor links and namespace links, and then makes a
 * poll over its root. The poll caches what it reads, so the order of the calls is part of what
 * some tests check.
 */
#include "platform/detect/proc_poll.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <filesystem>
#include <fstream>

#include "core/detect/endpoint_print.h"

namespace app::detect::sys {
namespace {

namespace fs = std::filesystem;

// A /proc look-alike in a temporary folder.
class FakeProc {
 public:
  // The process id in the name keeps concurrent test programs apart, and remove_all clears
  // leftovers. Two FakeProc objects in one program would share the folder, so only one may live at
  // a time.
  FakeProc() : root_(fs::temp_directory_path() / ("detect-proc-" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~FakeProc() { fs::remove_all(root_); }
  std::string root() const { return root_.string(); }

  void process(int pid, const std::string& comm, int ppid) {
    // The fields after ppid are laid out so that 777 is the 22nd, where parseStat looks for the
    // start time.
    write(std::to_string(pid) + "/stat", std::to_string(pid) + " (" + comm + ") S " +
                                             std::to_string(ppid) +
                                             " 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 777 0 0\n");
  }
  void children(int pid, int tid, const std::string& list) {
    write(std::to_string(pid) + "/task/" + std::to_string(tid) + "/children", list);
  }
  void task(int pid, int tid) { fs::create_directories(root_ / std::to_string(pid) / "task" / std::to_string(tid)); }
  void fd(int pid, int fd, const std::string& target) {
    const fs::path dir = root_ / std::to_string(pid) / "fd";
    fs::create_directories(dir);
    // The target need not exist: a symbolic link may dangle, and the poll reads only its text.
    fs::create_symlink(target, dir / std::to_string(fd));
  }
  // The process sees the captured tables through a namespace named `ns`.
  void namespaceOf(int pid, const std::string& ns) {
    const fs::path dir = root_ / std::to_string(pid);
    fs::create_directories(dir / "ns");
    fs::create_symlink(ns, dir / "ns" / "net");
    // Every fake process links to the same captured tables, so only the namespace name decides
    // whether they are read again.
    fs::create_symlink(DETECT_FIXTURES_DIR "/net", dir / "net");
  }

 private:
  void write(const std::string& rel, const std::string& text) {
    const fs::path p = root_ / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  fs::path root_;
};

TEST(ProcPoll, ChildrenFromTaskFilesInTaskOrder) {
  FakeProc proc;
  proc.process(10, "game", 1);
  proc.children(10, 10, "11 12 ");
  proc.children(10, 13, "14\n");
  proc.children(10, 9999, "");
  ProcPoll poll(proc.root());
  EXPECT_EQ(poll.childPids(10), (std::vector<int32_t>{11, 12, 14}));
  // Process 77 has no task folder, so there is nothing to list. Task files were already found to
  // work, and no scan follows.
  EXPECT_TRUE(poll.childPids(77).empty());  // no such process
}

TEST(ProcPoll, ChildrenFromOneStatScanWithoutTaskFiles) {
  FakeProc proc;
  proc.process(10, "game", 1);
  // A task folder without a children file is what makes the poll give up on task files.
  proc.task(10, 10);
  proc.process(11, "a) (b", 10);  // the command name cannot fool the parser
  proc.process(12, "helper", 11);
  proc.process(13, "other", 1);
  ProcPoll poll(proc.root());
  // This call has to come first. Process 11 has no task folder, so asking about it earlier would
  // give an empty list without starting the scan.
  EXPECT_EQ(poll.childPids(10), (std::vector<int32_t>{11}));
  EXPECT_EQ(poll.childPids(11), (std::vector<int32_t>{12}));
  EXPECT_EQ(poll.childPids(1), (std::vector<int32_t>{10, 13}));
  EXPECT_TRUE(poll.childPids(12).empty());
}

TEST(ProcPoll, SocketInodesInDescriptorOrder) {
  FakeProc proc;
  // Created before descriptor 4 and sorted before it as text, so the expected order holds only
  // with a numeric sort.
  proc.fd(20, 10, "socket:[470731]");
  proc.fd(20, 4, "socket:[470726]");
  proc.fd(20, 3, "pipe:[99]");
  proc.fd(20, 0, "/dev/null");
  // Has the right prefix and bracket, but the number stops at 'x', so the link is dropped.
  proc.fd(20, 5, "socket:[12x]");
  proc.fd(20, 6, "anon_inode:[eventfd]");
  ProcPoll poll(proc.root());
  EXPECT_EQ(poll.socketInodes(20), (std::vector<uint64_t>{470726, 470731}));
  EXPECT_TRUE(poll.socketInodes(21).empty());
}

TEST(ProcPoll, EndpointsPerDescriptorFromEachNamespaceOnce) {
  // The tables print addresses as words in the byte order of the machine they were captured on, so
  // they decode correctly only on a little-endian one.
  if (std::endian::native != std::endian::little) GTEST_SKIP() << "captured tables";
  FakeProc proc;
  proc.namespaceOf(30, "net:[4026531833]");
  proc.fd(30, 3, "socket:[470726]");  // UDP to 198.18.0.1:3478
  proc.fd(30, 4, "socket:[470723]");  // the listener: nothing
  proc.fd(30, 5, "socket:[470726]");  // a second descriptor of the same socket
  proc.fd(30, 6, "socket:[1]");       // not an internet socket
  proc.fd(30, 7, "socket:[470732]");  // TCP to ::ffff:198.18.0.1:443
  proc.namespaceOf(31, "net:[4026531833]");
  proc.fd(31, 3, "socket:[470731]");
  proc.namespaceOf(32, "net:[4026532000]");
  proc.fd(32, 3, "socket:[470729]");
  ProcPoll poll(proc.root());
  EXPECT_EQ(poll.remoteEndpoints(30), (std::vector<Endpoint>{{"198.18.0.1", 3478, Transport::udp},
                                                             {"198.18.0.1", 3478, Transport::udp},
                                                             {"198.18.0.1", 443, Transport::tcp}}));
  EXPECT_EQ(poll.remoteEndpoints(31), (std::vector<Endpoint>{{"198.18.0.1", 27015, Transport::udp}}));
  // Processes 30 and 31 have the same link text as their key, so the second call used the stored
  // table.
  EXPECT_EQ(poll.tablesRead(), 1u);
  EXPECT_EQ(poll.remoteEndpoints(32), (std::vector<Endpoint>{{"2001:2::1", 8443, Transport::tcp}}));
  EXPECT_EQ(poll.tablesRead(), 2u);
  EXPECT_TRUE(poll.remoteEndpoints(33).empty());  // descriptors unreadable or gone
}

}  // namespace
}  // namespace app::detect::sys
