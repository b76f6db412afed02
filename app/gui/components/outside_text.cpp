#include "gui/components/outside_text.h"

#include <vector>

#include "util/bidi.h"

namespace app::gui {

namespace {

constexpr char16_t kPdf = 0x202C;  // ends an embedding or override
constexpr char16_t kPdi = 0x2069;  // ends an isolate

bool opensEmbedding(char16_t c) { return c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E; }
bool opensIsolate(char16_t c) { return c >= 0x2066 && c <= 0x2068; }
bool isDirectionControl(char16_t c) { return opensEmbedding(c) || opensIsolate(c) || c == kPdf || c == kPdi; }

// The isolates and overrides still open after text[0, end), outermost first,
// as the bidirectional algorithm matches them: a PDF closes only an
// embedding of the innermost isolate, a PDI closes its isolate and whatever
// was opened inside it, a paragraph separator closes everything.
std::vector<char16_t> openAt(const QString& text, qsizetype end) {
  std::vector<char16_t> open;
  for (qsizetype i = 0; i < end; ++i) {
    const char16_t c = text[i].unicode();
    if (opensEmbedding(c) || opensIsolate(c)) {
      open.push_back(c);
    } else if (c == kPdf) {
      if (!open.empty() && opensEmbedding(open.back())) open.pop_back();
    } else if (c == kPdi) {
      qsizetype k = static_cast<qsizetype>(open.size());
      while (k > 0 && !opensIsolate(open[k - 1])) --k;
      if (k > 0) open.resize(k - 1);
    } else if (c == u'\n' || c == u'\r' || c == 0x2029) {
      open.clear();
    }
  }
  return open;
}

QString closers(const std::vector<char16_t>& open) {
  QString out;
  for (auto it = open.rbegin(); it != open.rend(); ++it) out += QChar(opensIsolate(*it) ? kPdi : kPdf);
  return out;
}

}  // namespace

QString bidiPiece(const QString& text, qsizetype start, qsizetype length) {
  QString piece;
  for (char16_t c : openAt(text, start)) piece += QChar(c);
  piece += text.mid(start, length);
  return piece + closers(openAt(piece, piece.size()));
}

QString elidedKeepingOrder(const QFontMetricsF& metrics, const QString& text, double width) {
  const QChar ellipsis(0x2026);
  QString shown = metrics.elidedText(text, Qt::ElideRight, width);
  if (shown == text) return shown;
  // Qt puts the ellipsis inside the direction controls it keeps at the end
  // ("…" then U+2069): under an override it would show at the far side.
  qsizetype at = shown.size();
  while (at > 0 && isDirectionControl(shown[at - 1].unicode())) --at;
  if (at == 0 || shown[at - 1] != ellipsis) return shown;
  return bidiPiece(shown, 0, at - 1) + ellipsis;
}

QString elidedOutsideText(const QFontMetricsF& metrics, const QString& text, double width) {
  return elidedKeepingOrder(metrics, QString::fromStdString(zr::util::isolate(text.toStdString())), width);
}

}  // namespace app::gui
