#include "gui/shell/tray_icon.h"

#include <QFont>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gui/theme/color.h"

namespace app::gui {

namespace {

using present::Paint;
using present::Token;

constexpr const char* kFigureFamily = "DejaVu Sans";

QFont figureFont(double pixelSize) {
  QFont f(kFigureFamily);
  f.setPixelSize(std::max(1, static_cast<int>(std::floor(pixelSize))));
  f.setBold(true);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

// The dot alone: a disc in the state's colour with a faint dark rim, so a
// light panel does not swallow the amber.
void drawDot(QPainter& p, QPointF centre, double diameter, Token state) {
  p.setPen(QPen(color(Paint{Token::black, 0.3}), std::max(1.0, diameter / 10)));
  p.setBrush(color(state));
  p.drawEllipse(centre, diameter / 2, diameter / 2);
}

void drawFace(QPainter& p, const present::shell::TrayFace& face, const QRectF& r) {
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  const Token state = present::shell::trayDot(face);
  const double n = std::min(r.width(), r.height());
  const QRectF square(r.center().x() - n / 2, r.center().y() - n / 2, n, n);

  if (!face.figure) {
    drawDot(p, square.center(), std::max(6.0, n * 0.5), state);
    return;
  }

  // Backplate over the whole slot.
  p.setPen(Qt::NoPen);
  QColor plate = color(Token::popoverBG);
  plate.setAlpha(255);
  p.setBrush(plate);
  p.drawRoundedRect(square, n * 0.2, n * 0.2);

  // The dot on top, the figure under it.
  const double dot = std::max(3.0, n * 0.27);
  const double pad = std::max(1.0, n * 0.07);
  p.setPen(Qt::NoPen);
  p.setBrush(color(state));
  p.drawEllipse(QPointF(square.center().x(), square.top() + pad + dot / 2), dot / 2, dot / 2);

  const QString text = QString::fromStdString(*face.figure);
  const QRectF textBox(square.left() + pad, square.top() + pad + dot, n - 2 * pad,
                       n - 2 * pad - dot);
  // Glyph advances scale with the pixel size: measure once, then fit the
  // width, and keep the cap height inside the box.
  constexpr double kProbe = 100;
  const double advance = QFontMetricsF(figureFont(kProbe)).horizontalAdvance(text);
  const double byWidth = advance > 0 ? textBox.width() * kProbe / advance : textBox.height();
  const double byHeight = textBox.height() / 0.78;
  const QFont font = figureFont(std::min(byWidth, byHeight));
  p.setFont(font);
  p.setPen(color(Token::textPrimary));
  const QFontMetricsF m(font);
  // Centre the digits' cap height (digits have no descenders) in the box.
  const double baseline = textBox.center().y() + m.capHeight() / 2;
  const double width = m.horizontalAdvance(text);
  p.drawText(QPointF(textBox.center().x() - width / 2, baseline), text);
}

int renders = 0;

QImage drawn(const present::shell::TrayFace& face, int pixels, qreal ratio) {
  ++renders;
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  QPainter p(&image);
  const double side = pixels / ratio;
  drawFace(p, face, QRectF(0, 0, side, side));
  return image;
}

// Faces recur: a latency hovers around a few values and a loss figure steps
// through a handful, and each status that changes the figure sets a new
// icon. The last drawings are kept, so a face shown a moment ago is copied
// instead of shaped and drawn again. Images, not pixmaps: this outlives the
// application object.
class FaceCache {
 public:
  const QImage& get(const present::shell::TrayFace& face, int pixels, qreal ratio) {
    auto same = [&](const Entry& e) {
      return e.pixels == pixels && e.ratio == ratio && e.state == face.state && e.figure == face.figure &&
             e.neutral == face.neutral;
    };
    auto it = std::find_if(entries_.begin(), entries_.end(), same);
    if (it == entries_.end()) {
      if (entries_.size() >= kCapacity) entries_.pop_back();
      entries_.insert(entries_.begin(),
                      Entry{face.state, face.figure, face.neutral, pixels, ratio, drawn(face, pixels, ratio)});
    } else if (it != entries_.begin()) {
      std::rotate(entries_.begin(), it, it + 1);  // the most recent first
    }
    return entries_.front().image;
  }

 private:
  static constexpr size_t kCapacity = 48;
  struct Entry {
    ConnectionState state;
    std::optional<std::string> figure;
    bool neutral;
    int pixels;
    qreal ratio;
    QImage image;
  };
  std::vector<Entry> entries_;
};

FaceCache& faceCache() {
  static FaceCache cache;
  return cache;
}

class FaceEngine final : public QIconEngine {
 public:
  explicit FaceEngine(present::shell::TrayFace face) : face_(std::move(face)) {}

  // The XEmbed tray paints through here at every icon change.
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const int pixels = static_cast<int>(std::lround(rect.width() * ratio));
    // A square at whole device pixels is copied 1:1; anything else (an
    // oblong slot centres the face at a half pixel) is drawn in place.
    if (rect.width() != rect.height() || rect.width() <= 0 || pixels != rect.width() * ratio) {
      drawFace(*painter, face_, rect);
      return;
    }
    painter->drawImage(rect.topLeft(), faceCache().get(face_, pixels, ratio));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
    const int n = std::max(1, std::min(size.width(), size.height()));
    auto it = cache_.find(n);
    if (it == cache_.end()) it = cache_.emplace(n, QPixmap::fromImage(faceCache().get(face_, n, 1.0))).first;
    return it->second;
  }
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
  }
  QIconEngine* clone() const override { return new FaceEngine(face_); }
  QString key() const override { return QStringLiteral("korvanelle-tray-face"); }

 private:
  present::shell::TrayFace face_;
  std::map<int, QPixmap> cache_;
};

}  // namespace

QImage renderTrayIcon(const present::shell::TrayFace& face, int size) {
  return drawn(face, size, 1.0);
}

int trayIconRenders() { return renders; }

QIcon trayIcon(const present::shell::TrayFace& face) { return QIcon(new FaceEngine(face)); }

}  // namespace app::gui
