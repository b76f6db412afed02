// The tray icon, drawn at run time for the size the tray asks: the state
// dot alone, or, when the pill has a figure, the figure in bold on a dark
// rounded backplate with the state dot above it. Tray backgrounds may be
// light or dark; the backplate keeps the figure readable on both.
#pragma once

#include <QIcon>
#include <QImage>

#include "core/present/shell/pill.h"

namespace app::gui {

// The face drawn into a transparent square of `size` × `size` pixels, anew.
QImage renderTrayIcon(const present::shell::TrayFace& face, int size);

// How many faces have been drawn (not copied from the recent ones) so far.
int trayIconRenders();

// An icon that draws `face` crisply at every size it is asked for (the
// XEmbed tray paints at its slot's size; a StatusNotifierItem host takes
// the listed sizes).
QIcon trayIcon(const present::shell::TrayFace& face);

}  // namespace app::gui
