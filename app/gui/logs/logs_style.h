// Fonts and colours of the Logs window. Sizes are logical pixels; the
// application draws with DejaVu Sans, whose digits are all one width, and
// shows log lines in DejaVu Sans Mono.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include "core/present/tokens.h"

namespace app::gui {

QFont logsFont(double px, QFont::Weight weight = QFont::Normal);
QFont monoFont(double px);
// The token's colour as a style-sheet value ("rgba(r, g, b, a)").
QString css(present::Token t);
QString css(const QColor& c);

}  // namespace app::gui
