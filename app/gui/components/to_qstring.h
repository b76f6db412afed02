// The Qt-free layers hand text over as UTF-8 std::string and string_view;
// this is the one place that turns it into a QString.
#pragma once

#include <QString>

#include <string_view>

namespace app::gui {

inline QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace app::gui
