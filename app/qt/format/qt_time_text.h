// Times in a given locale and time zone, on Qt: the application's
// present::TimeText. The views' rules speak Unicode date-field patterns
// ("yyyy-MM-dd HH:mm:ss.SSS zzz", "EEE HH:mm"); Qt's pattern letters differ
// (fraction SSS is zzz, the zone zzz is t, the weekday EEE is ddd), so
// patterns are translated here, once. Qt 6.4 has no medium time style: it
// is the short one with seconds added; the abbreviated date style is the
// long one without its weekday and with the month abbreviated.
#pragma once

#include <QLocale>
#include <QString>
#include <QTimeZone>
#include <string_view>

#include "core/present/time_text.h"

namespace app::qt {

// The Qt pattern for a Unicode date-field pattern. Quoted text stays
// literal; letters Qt would read as fields are quoted.
QString qtDatePattern(std::string_view icuPattern);

// A short time format with seconds added after the minutes, using the
// separator that stands between hours and minutes ("h:mm AP" → "h:mm:ss AP",
// "HH.mm" → "HH.mm.ss"); unchanged when it already shows seconds.
QString withSeconds(const QString& shortTimeFormat);

// A long date format without its weekday and with the month abbreviated
// ("dddd, MMMM d, yyyy" → "MMM d, yyyy").
QString abbreviatedDateFormat(const QString& longDateFormat);

class QtTimeText final : public present::TimeText {
 public:
  QtTimeText(QLocale locale, QTimeZone zone);
  // The user's current locale and time zone, read now.
  static QtTimeText current();

  std::string pattern(uint64_t ms, std::string_view icuPattern) const override;
  std::string shortTime(uint64_t ms) const override;
  std::string mediumTime(uint64_t ms) const override;
  std::string mediumDate(uint64_t ms) const override;
  present::CivilDay localDay(uint64_t ms) const override;

  QString format(uint64_t ms, const QString& qtPattern) const;

 private:
  QLocale locale_;
  QTimeZone zone_;
};

}  // namespace app::qt
