/*
 * Builds the widget for one section and stands it in a scroll view no taller than the caller
 * allows. Only the logs section gets a confirmation as well: its clearRequested shows it,
 * cancelling hides it, and confirming clears the history through the live model and then hides it.
 * The models are used by reference, so they must outlive the panel.
 */
#include "gui/settings/section_panel.h"

#include <QVBoxLayout>

#include "gui/components/panel_scroll.h"
#include "gui/settings/about_section.h"
#include "gui/settings/advanced_section.h"
#include "gui/settings/clear_history_confirm.h"
#include "gui/settings/general_section.h"
#include "gui/settings/logs_section.h"
#include "gui/settings/monitoring_section.h"
#include "gui/settings/overlay_section.h"
#include "gui/settings/rows.h"
#include "qt/live/live_status.h"

namespace app::gui {

using present::settings::Section;

namespace {

QWidget* buildSection(Section section, PanelContext& context) {
  // There is no default label, so a compiler can warn when a new section is not handled; a value
  // outside the enum falls through to the general section below.
  switch (section) {
    case Section::general:
      return new settings::GeneralSection(context.settings, context.prefs, context.services.loginItem);
    case Section::overlay: return new settings::OverlaySection(context.prefs);
    case Section::monitoring: return new settings::MonitoringSection(context.settings);
    case Section::logs:
      return new settings::LogsSection(context.settings, context.live, context.openLiveLog,
                                       context.services.revealer);
    case Section::advanced: return new settings::AdvancedSection(context.live, context.settings);
    case Section::about: return new settings::AboutSection(context.checkForUpdates);
  }
  return new settings::GeneralSection(context.settings, context.prefs, context.services.loginItem);
}

}  // namespace

SettingsSectionPanel::SettingsSectionPanel(Section section, PanelContext& context, int maxHeight,
                                           QWidget* parent)
    : QWidget(parent), section_(section) {
  setStyleSheet(settings::sectionStyleSheet());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  content_ = buildSection(section, context);
  scroll_ = new PanelScroll(content_, this);
  scroll_->setMaxHeight(maxHeight);
  layout->addWidget(scroll_);
  // Takes the height left over, which keeps a short section at the top.
  layout->addStretch(1);

  // The cast gives null for every other section, so confirm_ stays null there and clearConfirm()
  // returns null.
  if (auto* logs = qobject_cast<settings::LogsSection*>(content_)) {
    confirm_ = new settings::ClearHistoryConfirm(this);
    connect(logs, &settings::LogsSection::clearRequested, this, [this] { showClearConfirm(true); });
    connect(confirm_, &settings::ClearHistoryConfirm::cancelled, this, [this] { showClearConfirm(false); });
    // The lambda captures the model, not `context`, which may be a local of the caller and gone by
    // the time of the click.
    qt::LiveStatus& live = context.live;
    connect(confirm_, &settings::ClearHistoryConfirm::confirmed, this, [this, &live] {
      live.clearHistory();
      showClearConfirm(false);
    });
  }
}

// The confirmation can have another parent than this panel, so it is deleted by hand. If that
// parent went first, the QPointer is already null and the delete does nothing.
SettingsSectionPanel::~SettingsSectionPanel() { delete confirm_.data(); }

settings::ClearHistoryConfirm* SettingsSectionPanel::clearConfirm() const { return confirm_; }

void SettingsSectionPanel::showClearConfirm(bool shown) {
  // Records what was asked for at once, while the card may still be fading: after a cancel this is
  // false although the card is visible for a moment.
  confirmShown_ = shown;
  if (confirm_) confirm_->present(shown);
}

}  // namespace app::gui
