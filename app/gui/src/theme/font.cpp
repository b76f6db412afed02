/*
 * Both font builders go through familyFont, which clamps the pixel size and maps the weight, so
 * they differ only in family and in the monospace hint. applyApplicationFont needs a live
 * QApplication, since it reads the font database before setting the default.
 */
#include "theme/font.h"

#include <QApplication>
#include <QFontDatabase>
#include <cmath>

#include "link/system_log.h"

namespace app::gui {

int pixelSize(double px) {
  // NaN, infinities and anything below 1 become 1, because Qt refuses pixel sizes of zero or less;
  // 13.9 gives 13 and 5000 gives 4096.
  if (!std::isfinite(px) || px < 1) return 1;
  return static_cast<int>(std::floor(std::min(px, 4096.0)));
}

namespace {

QFont familyFont(const char* family, double px, Weight weight) {
  QFont f(QString::fromLatin1(family));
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

}  // namespace

QFont pixelFont(double px, Weight weight) { return familyFont(kFontFamily, px, weight); }

QFont monoFont(double px, Weight weight) {
  QFont f = familyFont(kMonoFontFamily, px, weight);
  f.setStyleHint(QFont::Monospace);
  return f;
}

void applyApplicationFont(QApplication& app) {
  if (!QFontDatabase::families().contains(QString::fromLatin1(kFontFamily)))
    link::systemLog("[Korvanelle] font \"DejaVu Sans\" is not installed; using the default font");
  app.setFont(pixelFont(13));
}

}  // namespace app::gui
