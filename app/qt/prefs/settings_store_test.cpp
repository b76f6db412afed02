/*
 * Runs live::loadPreferences over a real INI file and checks the text it leaves behind, then
 * checks how the default path follows the environment. Each store lives in its own block, so it is
 * gone before the file is read or rewritten.
 */
#include "qt/prefs/settings_store.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace app::qt {
namespace {

QString readAll(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads as empty text, so the checks for expected keys then fail.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

TEST(SettingsPreferenceStore, FirstStartAndHandEditedSizeSurviveReopen) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath("Korvanelle/Korvanelle.ini");
  {
    SettingsPreferenceStore store(path);
    live::OverlayDefaults d(store);
    live::loadPreferences(d);
  }
  const QString first = readAll(path);
  EXPECT_TRUE(first.contains("overlay.size=compact")) << first.toStdString();
  EXPECT_TRUE(first.contains("menuBar.metric=ping"));
  EXPECT_TRUE(first.contains("overlay.opacity=1"));
  EXPECT_FALSE(first.contains("positionX"));

  {  // hand edit, then a new start
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Keys under [General] are looked up by their plain names. Loading must accept Compact as
    // compact and turn menuBar.showPing=false into the metric none.
    f.write("[General]\noverlay.size=Compact\nmenuBar.showPing=false\noverlay.opacity=0.05\n"
            "overlay.positionX=12.5\n");
  }
  {
    SettingsPreferenceStore store(path);
    live::OverlayDefaults d(store);
    const auto p = live::loadPreferences(d);
    EXPECT_EQ(p.overlaySize, OverlaySize::compact);
    EXPECT_EQ(p.menuBarMetric, MenuBarMetric::none);
    EXPECT_EQ(p.overlayOpacity, 0.05);
    EXPECT_EQ(p.overlayPositionX, 12.5);
    // Setting nullopt must take the key out of the file, as the last check confirms.
    d.setPosition(live::keys::kPositionX, std::nullopt);
  }
  const QString second = readAll(path);
  // Loading also rewrites the file: the hand-typed Compact is now compact.
  EXPECT_TRUE(second.contains("overlay.size=compact")) << second.toStdString();
  EXPECT_TRUE(second.contains("menuBar.metric=none"));
  EXPECT_FALSE(second.contains("positionX"));
}

TEST(SettingsPreferenceStore, PathHonoursXdgConfigHome) {
  const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", "/tmp/xdg-test-home");
  EXPECT_EQ(defaultPreferencesPath(), "/tmp/xdg-test-home/Korvanelle/Korvanelle.ini");
  qputenv("XDG_CONFIG_HOME", saved);
}

}  // namespace
}  // namespace app::qt
