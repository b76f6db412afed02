// The application's palette for the widgets Qt draws itself: the tray's
// right-click menu, tooltips, the save dialog, pop-up lists. Everything
// else paints from the tokens; with this the standard widgets wear the
// same dark colours instead of the light default, so no window mixes the
// two looks.
#pragma once

#include <QPalette>

class QApplication;

namespace app::gui {

QPalette applicationPalette();

// Fusion (the same on every desktop) with applicationPalette(), tooltips
// included.
void applyApplicationPalette(QApplication& app);

}  // namespace app::gui
