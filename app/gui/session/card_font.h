// The session pictures' type: DejaVu Sans (tabular digits) at a pixel size,
// weight and letter spacing. Stands in for the application's font helper.
#pragma once

#include <QFont>

namespace app::gui {

QFont sessionFont(double pixelSize, QFont::Weight weight, double letterSpacing = 0);

}  // namespace app::gui
