/*
 * Formats epoch milliseconds as text in one locale and zone by handing Qt a pattern. Patterns come
 * from two sources: Unicode date-field patterns, translated run by run, and the locale's own short
 * time and long date formats, reshaped as strings where Qt has no matching style. The resulting
 * pattern goes through format, which converts the instant to the zone and lets the locale supply
 * names and digits. Quoted text has to be respected throughout, because a letter outside quotes is
 * read as a field.
 */
#include "qt/format/qt_time_text.h"

#include <QDateTime>
#include <limits>

namespace app::qt {

namespace {

// Only ASCII letters are fields in a Unicode pattern; other characters, accented letters included,
// are literal text.
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Appends `text` to a Qt pattern as literal text.
void appendLiteral(QString& out, const QString& text) {
  if (text.isEmpty()) return;
  // A lone apostrophe needs no enclosing quotes: '' is enough, where the general path below would
  // write four.
  if (text == QStringLiteral("'")) {
    out += QStringLiteral("''");
    return;
  }
  // Plain separators such as ": " stay bare, which keeps the result easy to compare; "at" becomes
  // 'at' and o'clock becomes 'o''clock'.
  bool needsQuotes = false;
  for (QChar c : text) needsQuotes |= c.isLetter() || c == u'\'';
  if (!needsQuotes) {
    out += text;
    return;
  }
  QString quoted = text;
  quoted.replace(u'\'', QStringLiteral("''"));
  out += u'\'' + quoted + u'\'';
}

// Maps a run of n equal letters to Qt's field. Lengths Qt lacks go to the nearest form: "y" gives
// yyyy, "MMMMM" gives MMMM. An unknown letter gives an empty string.
QString field(char letter, size_t n) {
  switch (letter) {
    case 'y':
    case 'u': return n == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
    case 'M':
    case 'L': return QString(static_cast<qsizetype>(n > 4 ? 4 : n), u'M');
    case 'd': return n == 1 ? QStringLiteral("d") : QStringLiteral("dd");
    case 'E':
    case 'c':
    case 'e': return n >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
    case 'H':
    case 'k': return n == 1 ? QStringLiteral("H") : QStringLiteral("HH");
    case 'h':
    case 'K': return n == 1 ? QStringLiteral("h") : QStringLiteral("hh");
    case 'm': return n == 1 ? QStringLiteral("m") : QStringLiteral("mm");
    case 's': return n == 1 ? QStringLiteral("s") : QStringLiteral("ss");
    case 'S': return QStringLiteral("zzz");
    case 'a': return QStringLiteral("AP");
    case 'z':
    case 'v':
    case 'V':
    case 'O': return QStringLiteral("t");
    default: return {};
  }
}

QDateTime at(uint64_t ms, const QTimeZone& zone) {
  // A value above the signed maximum would turn negative in the cast and land before 1970, so it
  // is clamped first.
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<qint64>::max());
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms > kMax ? kMax : ms), zone);
}

}  // namespace

// Each pass consumes one whole piece, a quoted text, a run of other characters or a run of one
// letter, and moves i past it.
QString qtDatePattern(std::string_view p) {
  QString out;
  for (size_t i = 0; i < p.size();) {
    const char c = p[i];
    if (c == '\'') {
      // '' is one apostrophe; otherwise literal text up to the closing quote.
      if (i + 1 < p.size() && p[i + 1] == '\'') {
        appendLiteral(out, QStringLiteral("'"));
        i += 2;
        continue;
      }
      // Collects the text with doubled apostrophes reduced to one; appendLiteral doubles them
      // again for Qt.
      std::string literal;
      size_t j = i + 1;
      while (j < p.size()) {
        if (p[j] == '\'') {
          if (j + 1 < p.size() && p[j + 1] == '\'') {
            literal += '\'';
            j += 2;
            continue;
          }
          break;
        }
        literal += p[j++];
      }
      appendLiteral(out, QString::fromStdString(literal));
      // Skips the closing quote. When the quote is never closed, j is p.size(), so i passes the
      // end and the loop stops with the rest taken as literal.
      i = j + 1;
      continue;
    }
    if (!isAsciiLetter(c)) {
      size_t j = i;
      while (j < p.size() && p[j] != '\'' && !isAsciiLetter(p[j])) ++j;
      // Bytes of a multi-byte UTF-8 character are not ASCII letters or quotes, so the run holds
      // whole characters and decodes correctly.
      appendLiteral(out, QString::fromUtf8(p.data() + i, static_cast<qsizetype>(j - i)));
      i = j;
      continue;
    }
    size_t n = 1;
    while (i + n < p.size() && p[i + n] == c) ++n;
    // A letter with no Qt counterpart is left out rather than misread.
    out += field(c, n);
    i += n;
  }
  return out;
}

QString withSeconds(const QString& f) {
  // Positions outside quoted text only.
  auto unquoted = [&f](qsizetype pos) {
    // An even number of quotes before a position means it lies outside quoted text; a doubled ''
    // adds two and changes nothing.
    int quotes = 0;
    for (qsizetype k = 0; k < pos; ++k) quotes += f[k] == u'\'';
    return quotes % 2 == 0;
  };
  for (qsizetype k = 0; k < f.size(); ++k) {
    if (f[k] == u's' && unquoted(k)) return f;
  }
  // Case matters: "MM" would be months. A format without two-digit minutes comes back unchanged.
  const qsizetype m = f.indexOf(QStringLiteral("mm"));
  if (m < 0 || !unquoted(m)) return f;
  // The separator is what stands between the hour field and the minutes.
  qsizetype sepStart = m;
  while (sepStart > 0 && f[sepStart - 1] != u'h' && f[sepStart - 1] != u'H') --sepStart;
  // For "HH.mm" m is 3 and sepStart 2, so the separator is "." and the result "HH.mm.ss". Without
  // an hour before the minutes the walk reaches 0 and a colon is used, as it is when the hour
  // touches the minutes.
  QString sep = sepStart > 0 ? f.mid(sepStart, m - sepStart) : QStringLiteral(":");
  if (sep.isEmpty()) sep = QStringLiteral(":");
  QString out = f;
  out.insert(m + 2, sep + QStringLiteral("ss"));
  return out;
}

QString abbreviatedDateFormat(const QString& longFormat) {
  QString f = longFormat;
  const qsizetype w = f.indexOf(QStringLiteral("dddd"));
  if (w >= 0) {
    // In "dddd, MMMM d, yyyy" end moves from 4 to 6, so the comma and space go with the weekday.
    // An opening quote stops the walk, keeping the quoted text intact.
    qsizetype end = w + 4;
    // The weekday and the punctuation that joins it to the next field.
    while (end < f.size() && !f[end].isLetter() && f[end] != u'\'') ++end;
    // A weekday at the end takes the punctuation before it instead: "d MMMM yyyy, dddd" loses ",
    // dddd" and leaves no trailing comma.
    if (end == f.size()) {
      qsizetype start = w;
      while (start > 0 && !f[start - 1].isLetter() && f[start - 1] != u'\'') --start;
      f.remove(start, end - start);
    } else {
      f.remove(w, end - w);
    }
  }
  f.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
  return f;
}

QtTimeText::QtTimeText(QLocale locale, QTimeZone zone)
    : locale_(std::move(locale)), zone_(std::move(zone)) {}

QtTimeText QtTimeText::current() { return QtTimeText(QLocale(), QTimeZone::systemTimeZone()); }

QString QtTimeText::format(uint64_t ms, const QString& qtPattern) const {
  return locale_.toString(at(ms, zone_), qtPattern);
}

std::string QtTimeText::pattern(uint64_t ms, std::string_view icuPattern) const {
  return format(ms, qtDatePattern(icuPattern)).toStdString();
}

std::string QtTimeText::shortTime(uint64_t ms) const {
  return format(ms, locale_.timeFormat(QLocale::ShortFormat)).toStdString();
}

std::string QtTimeText::mediumTime(uint64_t ms) const {
  return format(ms, withSeconds(locale_.timeFormat(QLocale::ShortFormat))).toStdString();
}

std::string QtTimeText::mediumDate(uint64_t ms) const {
  return format(ms, abbreviatedDateFormat(locale_.dateFormat(QLocale::LongFormat))).toStdString();
}

// The calendar day in zone_, so one instant can give different days for different zones.
present::CivilDay QtTimeText::localDay(uint64_t ms) const {
  const QDate d = at(ms, zone_).date();
  return present::CivilDay{d.year(), static_cast<unsigned>(d.month()),
                           static_cast<unsigned>(d.day())};
}

}  // namespace app::qt
