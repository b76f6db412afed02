// The palette's token ids as Qt colours: the one place a token becomes a
// QColor. Channels are the exact hex bytes; opacity goes to alpha.
#pragma once

#include <QColor>

#include "core/present/tokens.h"

namespace app::gui {

QColor color(present::Token t);
QColor color(present::Paint p);
QColor color(present::Rgba c);

}  // namespace app::gui
