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
#include "qt/live/engine_client.h"

namespace app::gui {

using present::settings::Section;

namespace {

QWidget* buildSection(Section section, PanelContext& context) {
  switch (section) {
    case Section::general: return new settings::GeneralSection(context.engine, context.services.loginItem);
    case Section::overlay: return new settings::OverlaySection(context.engine);
    case Section::monitoring: return new settings::MonitoringSection(context.engine);
    case Section::logs: return new settings::LogsSection(context.engine, context.services.revealer);
    case Section::advanced: return new settings::AdvancedSection(context.engine);
    case Section::about: return new settings::AboutSection(context.engine);
  }
  return new settings::GeneralSection(context.engine, context.services.loginItem);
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
  layout->addStretch(1);

  if (auto* logs = qobject_cast<settings::LogsSection*>(content_)) {
    confirm_ = new settings::ClearHistoryConfirm(this);
    connect(logs, &settings::LogsSection::clearRequested, this, [this] { showClearConfirm(true); });
    connect(confirm_, &settings::ClearHistoryConfirm::cancelled, this, [this] { showClearConfirm(false); });
    qt::EngineClient& engine = context.engine;
    connect(confirm_, &settings::ClearHistoryConfirm::confirmed, this, [this, &engine] {
      engine.clearHistory();
      showClearConfirm(false);
    });
  }
}

SettingsSectionPanel::~SettingsSectionPanel() { delete confirm_.data(); }

settings::ClearHistoryConfirm* SettingsSectionPanel::clearConfirm() const { return confirm_; }

void SettingsSectionPanel::showClearConfirm(bool shown) {
  confirmShown_ = shown;
  if (confirm_) confirm_->present(shown);
}

}  // namespace app::gui
