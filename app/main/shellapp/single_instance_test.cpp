#include "main/shellapp/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QProcess>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "core/testing/temp_folder.h"
#include "qt/link/qt_test_support.h"

namespace app::shellapp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs forwardOpen (or forwardOpenRoute) on a thread while the main thread
// serves.
bool forwardWhileServing(const SingleInstance& later, std::chrono::milliseconds timeout,
                         std::optional<std::string> route = {}) {
  auto result = std::async(std::launch::async, [&] {
    return route ? later.forwardOpenRoute(*route, timeout) : later.forwardOpen(timeout);
  });
  qt::testing::spinUntil(
      [&] { return result.wait_for(0ms) == std::future_status::ready; }, 10'000);
  return result.get();
}

TEST(SingleInstance, ASecondCopyAsksTheFirstToOpenItsPopover) {
  qt::testing::ensureApp();
  app::testing::TempFolder dir("korvanelle-si");
  SingleInstance first(dir.path.string());
  ASSERT_TRUE(first.tryLock());
  // A dead copy's socket file is in the way.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, first.socketPath().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ::close(fd);
  }
  ASSERT_TRUE(first.listen());
  int opens = 0;
  QObject::connect(&first, &SingleInstance::openRequested, [&] { ++opens; });

  SingleInstance second(dir.path.string());
  EXPECT_FALSE(second.tryLock());
  EXPECT_TRUE(forwardWhileServing(second, 5s));
  EXPECT_TRUE(forwardWhileServing(second, 5s));
  EXPECT_EQ(opens, 2);
  // A route travels as it was given; the first copy opens that route.
  QStringList routes;
  QObject::connect(&first, &SingleInstance::openRouteRequested,
                   [&](const QString& route) { routes << route; });
  EXPECT_TRUE(forwardWhileServing(second, 5s, std::string("settings:logs")));
  EXPECT_TRUE(forwardWhileServing(second, 5s, std::string("incident:") + std::string(400, 'x')));
  EXPECT_EQ(routes, (QStringList{"settings:logs", "incident:" + QString(400, 'x')}));
  EXPECT_FALSE(second.forwardOpenRoute(std::string(600, 'x'), 1s)) << "too long for one line";
  EXPECT_FALSE(second.forwardOpenRoute("a\nopen", 1s)) << "one line only";
  EXPECT_EQ(opens, 2);
  // Only the user may connect.
  struct stat st {};
  ASSERT_EQ(::stat(first.socketPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(SingleInstance, NobodyAnsweringIsReportedAndTheLockDiesWithItsHolder) {
  qt::testing::ensureApp();
  app::testing::TempFolder dir("korvanelle-si");
  auto first = std::make_unique<SingleInstance>(dir.path.string());
  ASSERT_TRUE(first->tryLock());  // locked, never listening
  SingleInstance second(dir.path.string());
  EXPECT_FALSE(second.tryLock());
  EXPECT_FALSE(second.forwardOpen(300ms));

  // A child started while the lock is held (the service) does not keep it.
  QProcess child;
  child.start("sleep", {"30"});
  ASSERT_TRUE(child.waitForStarted());
  first.reset();
  EXPECT_TRUE(second.tryLock());
  child.kill();
  child.waitForFinished();
}

TEST(SingleInstance, RuntimeFolderMustBeOursAndPrivate) {
  app::testing::TempFolder dir("korvanelle-si");
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string keep = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", dir.path.c_str(), 1);
  ::chmod(dir.path.c_str(), 0700);
  EXPECT_EQ(SingleInstance::runtimeFolder(), dir.path.string());
  // Writable by others: not used; the private fallback instead.
  ::chmod(dir.path.c_str(), 0777);
  const auto folder = SingleInstance::runtimeFolder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, "/tmp/korvanelle-" + std::to_string(::getuid()));
  ::rmdir(folder->c_str());  // only when empty: a running copy's stays
  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

}  // namespace
}  // namespace app::shellapp
