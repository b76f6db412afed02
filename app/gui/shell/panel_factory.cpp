/*
 * Switches on the route's kind and allocates a matching widget under the given parent. The height
 * limit travels two ways: some panels take it in their constructor, others get it afterwards
 * through fitted(). A kind with no case, or preflight without its service, ends in the notBuilt()
 * message, so the caller gets a widget rather than null.
 */
#include "gui/shell/panel_factory.h"

#include <QLabel>
#include <QVBoxLayout>

#include "gui/components/panel_scroll.h"
#include "gui/history/history_panel.h"
#include "gui/history/incident_detail_panel.h"
#include "gui/readiness/preflight_panel.h"
#include "gui/report/report_panel.h"
#include "gui/session/session_recap_panel.h"
#include "gui/settings/section_panel.h"
#include "gui/settings/settings_list.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"

namespace app::gui {

using Kind = present::popover::Route::Kind;

namespace {

// Stands in for a panel this build does not have yet.
QWidget* notBuilt(QWidget* parent) {
  auto* panel = new QWidget(parent);
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(16, 24, 16, 24);
  auto* label = new QLabel(QStringLiteral("Not available in this build."), panel);
  label->setTextFormat(Qt::PlainText);
  label->setFont(pixelFont(12));
  // Edits a copy of the palette, so the colour shows only once setPalette() hands it back.
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color(present::Token::textFaint));
  label->setPalette(palette);
  layout->addWidget(label, 0, Qt::AlignHCenter | Qt::AlignTop);
  return panel;
}

// A self-sizing panel grows to `maxHeight`, then scrolls.
QWidget* fitted(QWidget* panel, int maxHeight) {
  PanelScroll::setPanelMaxHeight(panel, maxHeight);
  return panel;
}

}  // namespace

QWidget* buildPanel(const present::popover::Route& route, PanelContext& context, int maxHeight,
                    QWidget* parent) {
  switch (route.kind) {
    case Kind::history: return new HistoryPanel(context, maxHeight, parent);
    case Kind::incident: return new IncidentDetailPanel(context, route.id, maxHeight, parent);
    case Kind::session: return new SessionRecapPanel(context, route.id, maxHeight, parent);
    case Kind::report: return fitted(new ReportPanel(context.live, parent), maxHeight);
    case Kind::preflight:
      // The readiness service is optional; this test must stay ahead of the dereference below.
      if (!context.services.readiness) return notBuilt(parent);
      return fitted(new PreflightPanel(*context.services.readiness, context.live, parent),
                    maxHeight);
    // The one panel built here without maxHeight, either passed in or set afterwards.
    case Kind::settings: return new SettingsListPanel(context, parent);
    case Kind::settingsSection: return new SettingsSectionPanel(route.section, context, maxHeight, parent);
  }
  // Outside the switch, with no default case, so compilers can still warn about an unhandled kind.
  return notBuilt(parent);
}

}  // namespace app::gui
