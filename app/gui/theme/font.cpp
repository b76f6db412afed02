/*
 * Builds fonts in whole pixel sizes: both font builders take their size from pixelSize(), and the
 * application font is pixelFont() at 13.
 */
#include "gui/theme/font.h"

#include <QApplication>
#include <QFontDatabase>
#include <cmath>

#include "core/link/system_log.h"

namespace app::gui {

int pixelSize(double px) {
  // The finite check comes first because casting NaN to int is undefined. Infinity also gives 1,
  // not the 4096 cap.
  if (!std::isfinite(px) || px < 1) return 1;
  return static_cast<int>(std::floor(std::min(px, 4096.0)));
}

QFont pixelFont(double px, Weight weight) {
  QFont f(QString::fromLatin1(kFontFamily));
  f.setPixelSize(pixelSize(px));
  switch (weight) {
    case Weight::regular: f.setWeight(QFont::Normal); break;
    case Weight::medium: f.setWeight(QFont::Medium); break;
    case Weight::semibold: f.setWeight(QFont::DemiBold); break;
    case Weight::bold: f.setWeight(QFont::Bold); break;
  }
  f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

QFont monoPixelFont(double px, Weight weight) {
  QFont f = pixelFont(px, weight);
  // Replaces only the family, so size and weight stay those of pixelFont().
  f.setFamily(QString::fromLatin1(kMonoFontFamily));
  f.setStyleHint(QFont::Monospace);
  return f;
}

void reportMissingApplicationFont() {
  // The font database needs a running QApplication, so call this after constructing one.
  if (!QFontDatabase::families().contains(QString::fromLatin1(kFontFamily)))
    link::systemLog("[Korvanelle] font \"DejaVu Sans\" is not installed; using the default font");
}

void applyApplicationFont(QApplication& app, bool checkNow) {
  if (checkNow) reportMissingApplicationFont();
  app.setFont(pixelFont(13));
}

}  // namespace app::gui
