// The application's one font family, by pixel size. Sizes in the views are
// logical pixels; DejaVu Sans has equal-width digits by design, so figures
// line up without a separate monospaced face.
#pragma once

#include <QFont>

class QApplication;

namespace app::gui {

inline constexpr const char* kFontFamily = "DejaVu Sans";

enum class Weight { regular, medium, semibold, bold };

// The family at `px` logical pixels. Qt takes whole pixel sizes only: a
// half size (14.5, 11.5) rounds down, since DejaVu Sans draws larger than
// the system fonts those sizes were chosen for. Weights map to Normal,
// Medium, DemiBold and Bold.
QFont pixelFont(double px, Weight weight = Weight::regular);

// DejaVu Sans Mono at `px`, sized and weighted as pixelFont(): addresses and
// ports the user types or copies.
inline constexpr const char* kMonoFontFamily = "DejaVu Sans Mono";
QFont monoPixelFont(double px, Weight weight = Weight::regular);

// The whole pixel size pixelFont() uses for `px` (at least 1).
int pixelSize(double px);

// Makes the family the application font (13 px regular), so every widget
// and every machine draws alike. Logs once when the family is not
// installed (Qt then substitutes its default), unless `checkNow` is false:
// the check reads every installed font, which a tray application does
// after its icon is up (reportMissingApplicationFont).
void applyApplicationFont(QApplication& app, bool checkNow = true);
void reportMissingApplicationFont();

}  // namespace app::gui
