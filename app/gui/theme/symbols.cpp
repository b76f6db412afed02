/*
 * Turns a symbol name into a tinted pixmap, an icon or a painted glyph. In symbol(), resolve()
 * swaps an unlisted name for the placeholder, renderer() supplies the SVG that readSvg() loaded
 * and thickened, and the tinted result goes into the pixmap cache. symbolIcon() and paintSymbol()
 * build on it, adding pixel ratios, a faded variant and a position. The static caches have no
 * lock, so calls belong on the GUI thread, where QPixmap is used anyway.
 */
#include "gui/theme/symbols.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmapCache>
#include <QRegularExpression>
#include <QScreen>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "core/link/system_log.h"

// The SVGs live in a static library: naming the resource here keeps the
// linker from dropping it.
static void initSymbolResources() { Q_INIT_RESOURCE(symbols); }

namespace app::gui {
namespace {

// Each entry must match an SVG resource's base name exactly. Lookup is a linear search and does
// not need the order, but symbolNames() promises it.
constexpr std::string_view kNames[] = {
    "arrow.clockwise",
    "arrow.down.circle",
    "arrow.up.forward.circle",
    "bell.badge",
    "bolt.fill",
    "bolt.horizontal.circle.fill",
    "cable.connector",
    "chart.bar",
    "checkmark",
    "checkmark.circle",
    "checkmark.seal",
    "checkmark.shield",
    "checkmark.shield.fill",
    "chevron.left",
    "chevron.right",
    "chevron.up.chevron.down",
    "clock",
    "clock.badge.checkmark",
    "cloud.fill",
    "doc.on.doc",
    "doc.text",
    "dot.radiowaves.left.and.right",
    "ellipsis",
    "exclamationmark",
    "exclamationmark.circle.fill",
    "exclamationmark.triangle",
    "eye.slash.fill",
    "gamecontroller",
    "gamecontroller.fill",
    "gearshape",
    "info.circle",
    "lock.shield",
    "network",
    "network.slash",
    "pause",
    "photo",
    "pin",
    "pin.fill",
    "point.3.connected.trianglepath.dotted",
    "rectangle.inset.filled.and.person.filled",
    "rectangle.on.rectangle",
    "router",
    "scope",
    "server.rack",
    "square.and.arrow.up",
    "square.stack.3d.down.right",
    "textformat.abc.dottedunderline",
    "waveform",
    "waveform.path",
    "waveform.path.ecg",
    "wifi",
    "wifi.exclamationmark",
    "wrench.and.screwdriver",
    "xmark",
};

// Not in kNames, so hasSymbol() is false for it, yet readSvg() loads it like any other file.
constexpr std::string_view kUnknown = "unknown";

// Stroke widths relative to the drawn files, which are regular weight.
double strokeScale(Weight weight) {
  switch (weight) {
    case Weight::regular: return 1.0;
    case Weight::medium: return 1.12;
    case Weight::semibold: return 1.25;
    case Weight::bold: return 1.4;
  }
  return 1.0;
}

QByteArray readSvg(std::string_view name, Weight weight) {
  // The static initialiser registers the resources once, before the first file is opened.
  static const bool loaded = (initSymbolResources(), true);
  (void)loaded;
  QFile file(QStringLiteral(":/symbols/") + QString::fromUtf8(name.data(), name.size()) +
             QStringLiteral(".svg"));
  // An empty result leaves the renderer without a document, and it then draws nothing.
  if (!file.open(QIODevice::ReadOnly)) return {};
  QString text = QString::fromUtf8(file.readAll());
  double scale = strokeScale(weight);
  if (scale != 1.0) {
    // Matches only the double-quoted attribute holding a bare number; a width inside a style
    // attribute or with a unit keeps its value.
    static const QRegularExpression width(QStringLiteral("stroke-width=\"([0-9.]+)\""));
    QString out;
    qsizetype last = 0;
    // Copies the text between matches unchanged and rewrites each width: at bold, a width of 2
    // becomes 2.800. The tail after the last match is added after the loop.
    for (auto it = width.globalMatch(text); it.hasNext();) {
      auto m = it.next();
      out += text.mid(last, m.capturedStart() - last);
      out += QStringLiteral("stroke-width=\"%1\"").arg(m.captured(1).toDouble() * scale, 0, 'f', 3);
      last = m.capturedEnd();
    }
    text = out + text.mid(last);
  }
  return text.toUtf8();
}

// One parsed renderer per (name, weight), kept for the process.
QSvgRenderer& renderer(std::string_view name, Weight weight) {
  // The hash holds shared pointers, so a returned reference stays valid when a later insert
  // rehashes the table.
  static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
  QString key = QString::fromUtf8(name.data(), name.size()) + QLatin1Char('|') +
                QString::number(static_cast<int>(weight));
  auto found = cache.find(key);
  if (found == cache.end())
    found = cache.insert(key, std::make_shared<QSvgRenderer>(readSvg(name, weight)));
  return **found;
}

std::string_view resolve(std::string_view name) {
  if (hasSymbol(name)) return name;
  static std::set<std::string, std::less<>> reported;
  // insert() reports whether the name is new, which limits the log to one line per name for the
  // whole process.
  if (reported.insert(std::string(name)).second)
    link::systemLog("[Korvanelle] unknown symbol \"" + std::string(name) +
                    "\"; drawing a placeholder");
  return kUnknown;
}

qreal screenRatio() {
  if (auto* screen = QGuiApplication::primaryScreen()) return screen->devicePixelRatio();
  return 1.0;
}

}  // namespace

std::span<const std::string_view> symbolNames() { return kNames; }

bool hasSymbol(std::string_view name) {
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

int symbolExtent(double px) {
  if (!std::isfinite(px) || px <= 0) return 1;
  // 13 gives 17.55, so 18; the cap at 1024 limits the side to 1382.
  return std::max(1, static_cast<int>(std::lround(std::min(px, 1024.0) * 1.35)));
}

QPixmap symbol(std::string_view name, const QColor& color, double px, Weight weight, qreal dpr) {
  // Written as a negation so that NaN falls back to the screen's ratio along with zero and
  // negatives.
  if (!(dpr > 0)) dpr = screenRatio();
  std::string_view drawn = resolve(name);
  int extent = symbolExtent(px);
  // Rounds up so a fractional ratio does not cut the glyph: 18 at 1.25 is 22.5, so 23 pixels.
  int device = static_cast<int>(std::ceil(extent * dpr));
  // The key uses the resolved name, so all unknown names share one placeholder. The ratio is
  // needed beside the device size, since 18 at 1.25 and at 1.26 both give 23 pixels but the
  // pixmaps carry different ratios.
  QString key = QStringLiteral("korvanelle-symbol|%1|%2|%3|%4|%5")
                    .arg(QString::fromUtf8(drawn.data(), drawn.size()))
                    .arg(color.rgba(), 8, 16)
                    .arg(device)
                    .arg(static_cast<int>(weight))
                    .arg(dpr);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return cached;

  QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image is moved from.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer(drawn, weight).render(&painter, QRectF(0, 0, device, device));
    // The glyph's coverage in the wanted colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn keeps the alpha already drawn and takes the colour from the fill, so the SVG's own
    // colours do not matter. A translucent fill scales the coverage down.
    painter.fillRect(image.rect(), color);
  }
  QPixmap pixmap = QPixmap::fromImage(std::move(image));
  pixmap.setDevicePixelRatio(dpr);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

QIcon symbolIcon(std::string_view name, const QColor& color, double px, Weight weight) {
  QIcon icon;
  for (qreal dpr : {1.0, 2.0}) icon.addPixmap(symbol(name, color, px, weight, dpr));
  QColor faded = color;
  // Scales the caller's alpha instead of replacing it: 0.5 becomes 0.175.
  faded.setAlphaF(color.alphaF() * 0.35);
  for (qreal dpr : {1.0, 2.0})
    icon.addPixmap(symbol(name, faded, px, weight, dpr), QIcon::Disabled);
  return icon;
}

void paintSymbol(QPainter& painter, const QRectF& box, std::string_view name, const QColor& color,
                 double px, Weight weight) {
  qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  QPixmap pixmap = symbol(name, color, px, weight, dpr);
  // Held as a double so that halving an odd side keeps the fraction: 27 / 2 is 13.5.
  double extent = symbolExtent(px);
  // Snap to device pixels so thin strokes stay sharp.
  auto snap = [dpr](double v) { return std::round(v * dpr) / dpr; };
  // With the centre at 20 and a side of 27, the corner is 6.5: it moves to 7 at ratio 1 and stays
  // at 6.5 at ratio 2.
  QPointF topLeft(snap(box.center().x() - extent / 2), snap(box.center().y() - extent / 2));
  painter.drawPixmap(topLeft, pixmap);
}

}  // namespace app::gui
