/*
 * Builds one dark palette from the tokens and installs it with the Fusion style. Translucent fills
 * pass through onPanel() first, which flattens them to solid colours over the panel background.
 */
#include "gui/theme/palette.h"

#include <QApplication>
#include <QStyleFactory>
#include <QToolTip>

#include "gui/theme/color.h"

namespace app::gui {

using present::Token;

namespace {

// A translucent token laid on the opaque panel colour: what it looks like
// where the standard widgets need solid colours.
QColor onPanel(Token token) {
  QColor base = color(Token::popoverBG);
  // The base must be opaque, because the blend below ignores its alpha.
  base.setAlpha(255);
  const QColor top = color(token);
  const double a = top.alphaF();
  // Plain source-over blending per channel: at alpha 0.2, a channel of 1.0 over 0.1 gives 0.2 +
  // 0.08 = 0.28. The result is opaque.
  return QColor::fromRgbF(top.redF() * a + base.redF() * (1 - a),
                          top.greenF() * a + base.greenF() * (1 - a),
                          top.blueF() * a + base.blueF() * (1 - a));
}

}  // namespace

QPalette applicationPalette() {
  QColor window = color(Token::popoverBG);
  window.setAlpha(255);
  // This constructor derives a full palette from the window colour, so roles not set below still
  // suit it.
  QPalette p(window);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, color(Token::textPrimary));
  p.setColor(QPalette::Base, onPanel(Token::fill06));
  p.setColor(QPalette::AlternateBase, onPanel(Token::fill04));
  p.setColor(QPalette::Text, color(Token::textPrimary));
  p.setColor(QPalette::PlaceholderText, color(Token::textFaint));
  p.setColor(QPalette::Button, onPanel(Token::fill10));
  p.setColor(QPalette::ButtonText, color(Token::textPrimary));
  p.setColor(QPalette::BrightText, color(Token::white));
  p.setColor(QPalette::Highlight, color(Token::accent));
  p.setColor(QPalette::HighlightedText, color(Token::white));
  p.setColor(QPalette::Link, color(Token::accent));
  p.setColor(QPalette::LinkVisited, color(Token::accent));
  p.setColor(QPalette::ToolTipBase, window);
  p.setColor(QPalette::ToolTipText, color(Token::textPrimary));
  // Fusion's bevels and frames.
  p.setColor(QPalette::Light, onPanel(Token::fill14));
  p.setColor(QPalette::Midlight, onPanel(Token::fill10));
  p.setColor(QPalette::Mid, onPanel(Token::fill06));
  // A factor of 140 divides the colour's brightness by 1.4.
  p.setColor(QPalette::Dark, window.darker(140));
  p.setColor(QPalette::Shadow, Qt::black);
  // setColor() without a group writes every group, so these disabled overrides have to come after
  // the general ones.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, color(Token::textFaint));
  }
  return p;
}

void applyApplicationPalette(QApplication& app) {
  // create() returns null when the style is unavailable; the current style then stays. The
  // application takes ownership of the new one.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  const QPalette palette = applicationPalette();
  app.setPalette(palette);
  // Tooltips keep a palette of their own, so it is set separately.
  QToolTip::setPalette(palette);
}

}  // namespace app::gui
