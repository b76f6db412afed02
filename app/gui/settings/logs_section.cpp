/*
 * Builds the log panel and runs the diagnostics export. The retention picker writes the model and
 * sends the log settings, the two log buttons call the opener handed in, and clearing is only
 * passed on as a signal. An export locks its button, waits for the service's answer in a callback,
 * then unlocks it, shows the result line and reveals the archive.
 */
#include "gui/settings/logs_section.h"

#include <QPushButton>
#include <QVBoxLayout>

#include "core/desktop/file_reveal.h"
#include "core/present/settings/controls.h"
#include "core/present/settings/labels.h"
#include "gui/components/clamped_text.h"
#include "gui/settings/picker.h"
#include "gui/settings/rows.h"
#include "qt/live/live_status.h"
#include "qt/live/service_settings.h"

namespace app::gui::settings {

using qt::ServiceSettings;
namespace ps = present::settings;

LogsSection::LogsSection(ServiceSettings& settings, qt::LiveStatus& live,
                         const std::function<void(logs::DebugTab)>& openLiveLog,
                         desktop::FileRevealer* revealer, QWidget* parent)
    : QWidget(parent), live_(live), revealer_(revealer) {
  QVBoxLayout* column = sectionColumn(this);

  QStringList labels;
  const auto options = ps::retentionOptions();
  for (const auto& o : options) labels << QString::fromStdString(o.label);
  Picker* retention = addPickerRow(column, QStringLiteral("Retention"), labels, QStringLiteral("retention"));
  // Hours that match none of the options give index -1, which leaves the picker blank rather than
  // showing a period that is not in force.
  auto showRetention = [retention, &settings] {
    auto index = ps::retentionOptionIndex(settings.retentionHours());
    retention->setCurrentIndex(index ? static_cast<int>(*index) : -1);
  };
  showRetention();
  connect(&settings, &ServiceSettings::retentionHoursChanged, retention, showRetention);
  // The options are copied into the handler because the local list ends with the constructor. The
  // model is written first, since the update that follows sends what it holds.
  connect(retention, &QComboBox::activated, this, [&settings, options](int index) {
    settings.setRetentionHours(options[static_cast<size_t>(index)].hours);
    settings.updateLogSettings();
  });
  addSettingNote(column, settings, live::SettingField::retention);
  addCaption(column, QStringLiteral("Older samples are kept as 1-minute averages."));

  // Refers to the caller's function object instead of copying it, so an opener assigned later is
  // used too; while it is empty, a click does nothing.
  auto showLog = [&openLiveLog](logs::DebugTab tab) {
    if (openLiveLog) openLiveLog(tab);
  };
  connect(addButton(column, QStringLiteral("Show live log"), QStringLiteral("showLiveLog")),
          &QPushButton::clicked, this, [showLog] { showLog(logs::DebugTab::metrics); });
  connect(addButton(column, QStringLiteral("Show all logs"), QStringLiteral("showAllLogs")),
          &QPushButton::clicked, this, [showLog] { showLog(logs::DebugTab::engine); });
  addCaption(column,
             QStringLiteral("Live log is a real-time feed of ping, loss, jitter, and state. All logs "
                            "shows the app's full monitoring output — handy for troubleshooting."));

  export_ = addButton(column, QStringLiteral("Export diagnostics…"), QStringLiteral("exportDiagnostics"));
  connect(export_, &QPushButton::clicked, this, &LogsSection::exportDiagnostics);
  connect(addButton(column, QStringLiteral("Clear history…"), QStringLiteral("clearHistory"), true),
          &QPushButton::clicked, this, &LogsSection::clearRequested);

  // Stays hidden until the first export has an answer, so it takes no room in the column before
  // that.
  result_ = addCaption(column, {});
  result_->setObjectName(QStringLiteral("exportResult"));
  result_->hide();
}

// The flag refuses a second start even if the call does not come from the button, which is
// disabled meanwhile. The old result is hidden at once, so it can't be taken for the answer to the
// new export.
void LogsSection::exportDiagnostics() {
  if (exporting_) return;
  exporting_ = true;
  export_->setText(QStringLiteral("Exporting…"));
  export_->setEnabled(false);
  result_->hide();
  // Passing this ties the answer to the section, whose members the callback uses. The flag and
  // button are reset whether or not a path came back, so a failed export can be tried again; only
  // a path is revealed.
  live_.exportDiagnostics(this, [this](std::optional<std::string> path) {
    exporting_ = false;
    export_->setText(QStringLiteral("Export diagnostics…"));
    export_->setEnabled(true);
    result_->setText(QString::fromStdString(ps::exportResultLine(path)));
    result_->show();
    if (path && revealer_) revealer_->reveal(*path);
  });
}

}  // namespace app::gui::settings
