/*
 * Lays widgets out and draws them to images, then helps tests check the pixels. render calls
 * settle first, so a caller needs no separate layout step; both need a QApplication. waitFor runs
 * the same event loop for results that arrive later.
 */
#include "gui/testing/render.h"

#include <QApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QThread>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <cstdlib>

namespace app::gui::testing {

QColor popoverBackground() { return QColor(28, 28, 32); }

void settle(QWidget& widget, QSize size) {
  // Must be set before show(), or the widget would appear on a screen.
  widget.setAttribute(Qt::WA_DontShowOnScreen);
  if (size.isValid()) widget.resize(size);
  widget.show();
  // Layout requests and deferred measurements are posted events.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  // Layout work may have changed the size, so the requested one is applied again.
  if (size.isValid() && widget.size() != size) widget.resize(size);
  QApplication::processEvents();
}

QImage render(QWidget& widget, QSize size, qreal dpr, const QColor& background) {
  settle(widget, size);
  QImage image(widget.size() * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(background);
  // DrawChildren alone leaves out the widget's window background, so the fill above shows through.
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents returns at once when nothing is pending; the sleep keeps the loop from
    // spinning.
    QThread::msleep(1);
  }
  return true;
}

int countNear(const QImage& image, const QRect& area, const QColor& color, int tolerance) {
  qreal dpr = image.devicePixelRatio();
  QRect pixels(static_cast<int>(area.x() * dpr), static_cast<int>(area.y() * dpr),
               static_cast<int>(area.width() * dpr), static_cast<int>(area.height() * dpr));
  // Clipping keeps pixelColor within the image; an area wholly outside counts 0.
  pixels &= image.rect();
  int count = 0;
  for (int y = pixels.top(); y <= pixels.bottom(); ++y)
    for (int x = pixels.left(); x <= pixels.right(); ++x)
      if (near(image.pixelColor(x, y), color, tolerance)) ++count;
  return count;
}

QColor over(const QColor& top, const QColor& base) {
  const double a = top.alphaF();
  // White at alpha 128 over a channel of 28 gives 142.
  auto mix = [a](int t, int b) { return static_cast<int>(std::lround(t * a + b * (1 - a))); };
  return QColor(mix(top.red(), base.red()), mix(top.green(), base.green()),
                mix(top.blue(), base.blue()));
}

bool near(const QColor& a, const QColor& b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

void keepShot(const QImage& image, const QString& name) {
  const QByteArray dir = qgetenv("KORVANELLE_SCREENSHOT_DIR");
  if (!dir.isEmpty()) image.save(QDir(QString::fromUtf8(dir)).filePath(name + ".png"));
}

}  // namespace app::gui::testing
