#include "qt/prefs/position_saver.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "qt/link/qt_test_support.h"

namespace app::qt {
namespace {

// Counts the writes that reach the store.
struct CountingStore final : live::PreferenceStore {
  live::MemoryPreferenceStore inner;
  int writes = 0;
  std::optional<std::string> value(const std::string& k) const override { return inner.value(k); }
  void setValue(const std::string& k, const std::string& v) override {
    ++writes;
    inner.setValue(k, v);
  }
  void remove(const std::string& k) override {
    ++writes;
    inner.remove(k);
  }
};

TEST(PositionSaver, BurstWritesOnceWithTheLastPosition) {
  testing::ensureApp();
  CountingStore store;
  live::OverlayDefaults d(store);
  PositionSaver saver(d);
  // Five moves 40 ms apart, each within the 0.3 s delay of the one before
  // (unless the machine was too slow to keep them so: then no write count
  // can be expected, only the last position).
  QElapsedTimer sinceMove;
  bool burst = true;
  for (int i = 1; i <= 5; ++i) {
    if (i > 1 && sinceMove.elapsed() >= 280) burst = false;
    saver.update(i * 10.0, i * 1.5);
    sinceMove.start();
    testing::spinFor(40);
  }
  if (sinceMove.elapsed() >= 280) burst = false;
  if (burst) {
    EXPECT_EQ(store.writes, 0);
  }
  EXPECT_TRUE(testing::spinUntil([&] { return store.writes > 0; }));
  testing::spinFor(400);  // a window for a second write
  if (burst) {
    EXPECT_EQ(store.writes, 2);  // one write of each key
  }
  EXPECT_EQ(store.inner.values["overlay.positionX"], "50");
  EXPECT_EQ(store.inner.values["overlay.positionY"], "7.5");
}

TEST(PositionSaver, PendingSaveWrittenAtQuitOrDestruction) {
  testing::ensureApp();
  CountingStore store;
  live::OverlayDefaults d(store);
  {
    PositionSaver saver(d);
    saver.update(3, 4);
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit",
                                          Qt::DirectConnection));
    EXPECT_EQ(store.inner.values["overlay.positionX"], "3");
    EXPECT_FALSE(saver.pending());
    saver.update(5, std::nullopt);
  }  // destroyed with a save pending
  EXPECT_EQ(store.inner.values["overlay.positionX"], "5");
  EXPECT_EQ(store.inner.values.count("overlay.positionY"), 0u);
}

}  // namespace
}  // namespace app::qt
