#include "gui/settings/monitoring_section.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

#include "core/present/settings/controls.h"
#include "core/present/settings/labels.h"
#include "gui/components/clamped_text.h"
#include "gui/components/zr_toggle.h"
#include "gui/settings/rows.h"
#include "gui/settings/settings_slider.h"
#include "gui/theme/color.h"
#include "qt/live/engine_client.h"

namespace app::gui::settings {

using qt::EngineClient;
namespace ps = present::settings;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A value row over its slider: the row follows the model, the slider writes
// it on every step and sends the monitoring section when committed.
void addThreshold(QVBoxLayout* column, EngineClient& engine, const QString& label, const QString& name,
                  const ps::SliderScale& scale, double (EngineClient::*get)() const,
                  void (EngineClient::*set)(double), void (EngineClient::*changed)(),
                  std::string (*text)(double), live::SettingField field) {
  QLabel* value = addValueRow(column, label, name + QStringLiteral("Value"));
  auto* slider = new SettingsSlider(scale, column->parentWidget());
  slider->setObjectName(name + QStringLiteral("Slider"));
  slider->setAccessibleName(label);
  column->addWidget(slider);
  addSettingNote(column, engine, field);
  auto show = [value, slider, &engine, get, text] {
    value->setText(q(text((engine.*get)())));
    slider->showModelValue((engine.*get)());
  };
  show();
  QObject::connect(&engine, changed, slider, show);
  QObject::connect(slider, &SettingsSlider::moved, slider, [&engine, set](double v) { (engine.*set)(v); });
  QObject::connect(slider, &SettingsSlider::committed, slider, [&engine] { engine.updateMonitoring(); });
}

// A field that writes the model on every keystroke and sends on Return.
void bindField(QLineEdit* field, EngineClient& engine, QString (EngineClient::*get)() const,
               void (EngineClient::*set)(const QString&), void (EngineClient::*changed)(),
               void (EngineClient::*send)()) {
  field->setText((engine.*get)());
  QObject::connect(&engine, changed, field, [field, &engine, get] { showText(field, (engine.*get)()); });
  QObject::connect(field, &QLineEdit::textEdited, field, [&engine, set](const QString& t) { (engine.*set)(t); });
  QObject::connect(field, &QLineEdit::returnPressed, field, [field, &engine, send] {
    (engine.*send)();
    field->clearFocus();
  });
}

// The line under a field, in its block; the field then shows the value the
// service holds even while the user is still in it.
void addFieldNote(QLineEdit* field, EngineClient& engine, live::SettingField which,
                  QString (EngineClient::*get)() const) {
  addSettingNote(qobject_cast<QVBoxLayout*>(field->parentWidget()->layout()), engine, which,
                 [field, &engine, get] { field->setText((engine.*get)()); });
}

}  // namespace

MonitoringSection::MonitoringSection(EngineClient& engine, QWidget* parent)
    : QWidget(parent), engine_(engine) {
  QVBoxLayout* column = sectionColumn(this);

  QLineEdit* server = addFieldBlock(
      column, QStringLiteral("Test server — what your connection is measured against"),
      q(ps::testServerPlaceholder()), QStringLiteral("testServer"),
      QStringLiteral("IP or domain. Leave empty for the default. Press Return to apply — takes "
                     "effect on the next ping."));
  bindField(server, engine, &EngineClient::primaryTargetHost, &EngineClient::setPrimaryTargetHost,
            &EngineClient::primaryTargetHostChanged, &EngineClient::updateMonitoring);
  addFieldNote(server, engine, live::SettingField::primaryTarget, &EngineClient::primaryTargetHost);
  addSeparator(column);

  addThreshold(column, engine, QStringLiteral("Ping interval"), QStringLiteral("interval"),
               ps::kIntervalSlider, &EngineClient::pingIntervalMs, &EngineClient::setPingIntervalMs,
               &EngineClient::pingIntervalMsChanged, &ps::intervalLabel, live::SettingField::interval);
  addThreshold(column, engine, QStringLiteral("Packet-loss threshold"), QStringLiteral("loss"),
               ps::kLossSlider, &EngineClient::lossThresholdPct, &EngineClient::setLossThresholdPct,
               &EngineClient::lossThresholdPctChanged, &ps::lossThresholdLabel, live::SettingField::lossThreshold);
  addThreshold(column, engine, QStringLiteral("Latency threshold"), QStringLiteral("latency"),
               ps::kLatencySlider, &EngineClient::latencyThresholdMs, &EngineClient::setLatencyThresholdMs,
               &EngineClient::latencyThresholdMsChanged, &ps::latencyThresholdLabel,
               live::SettingField::latencyThreshold);
  addCaption(column, QStringLiteral("Warn when loss, latency, or jitter exceeds these levels."));
  addSeparator(column);

  ZRToggle* custom = addToggleRow(column, QStringLiteral("Monitor a custom server"),
                                  QStringLiteral("customServer"));
  QVBoxLayout* fields = addGroup(column, QStringLiteral("customServerGroup"));
  QWidget* group = fields->parentWidget();

  QLineEdit* name = addFieldBlock(fields, QStringLiteral("Name"), QStringLiteral("Work VPN"),
                                  QStringLiteral("customName"));
  bindField(name, engine, &EngineClient::customTargetLabel, &EngineClient::setCustomTargetLabel,
            &EngineClient::customTargetLabelChanged, &EngineClient::updateCustomTarget);
  addFieldNote(name, engine, live::SettingField::customLabel, &EngineClient::customTargetLabel);
  QLineEdit* host = addFieldBlock(fields, QStringLiteral("Host"), QStringLiteral("IP or domain, e.g. 10.8.0.1"),
                                  QStringLiteral("customHost"));
  bindField(host, engine, &EngineClient::customTargetHost, &EngineClient::setCustomTargetHost,
            &EngineClient::customTargetHostChanged, &EngineClient::updateCustomTarget);
  addFieldNote(host, engine, live::SettingField::customHost, &EngineClient::customTargetHost);

  port_ = addFieldBlock(fields, QStringLiteral("TCP port — used only if the server blocks ping"),
                        QStringLiteral("e.g. 443 (optional)"), QStringLiteral("customPort"));
  port_->setMaxLength(12);
  portHint_ = addCaption(qobject_cast<QVBoxLayout*>(port_->parentWidget()->layout()),
                         q(std::string(ps::kCustomPortHint)));
  portHint_->setObjectName(QStringLiteral("customPortHint"));
  portHint_->setColor(color(present::Token::redSoft));
  portHint_->hide();
  addSettingNote(qobject_cast<QVBoxLayout*>(port_->parentWidget()->layout()), engine,
                 live::SettingField::customPort,
                 [this] { port_->setText(q(ps::portText(engine_.customTargetPort()))); });
  port_->setText(q(ps::portText(engine.customTargetPort())));
  connect(&engine, &EngineClient::customTargetPortChanged, port_,
          [this] { showText(port_, q(ps::portText(engine_.customTargetPort()))); });
  connect(port_, &QLineEdit::textEdited, this, [this](const QString& t) {
    // The hint goes as soon as the text is acceptable again.
    if (ps::parseCustomPort(t.toStdString()).kind != ps::PortEntry::Kind::refused) {
      portHint_->hide();
      port_->setProperty("refused", false);
      port_->style()->polish(port_);
    }
  });
  connect(port_, &QLineEdit::returnPressed, this, [this] {
    if (!commitPort()) return;  // stays in the field, hint shown
    engine_.updateCustomTarget();
    port_->clearFocus();
  });
  connect(port_, &QLineEdit::editingFinished, this, [this] { commitPort(); });

  addCaption(fields,
             QStringLiteral("While on, this server is the second leg in the popover and automatic "
                            "app detection is paused. Press Return to apply."));

  addSettingNote(column, engine, live::SettingField::customEnabled);
  bindSwitch(custom, engine, &EngineClient::customTargetEnabled, &EngineClient::setCustomTargetEnabled,
             &EngineClient::customTargetEnabledChanged, &EngineClient::updateCustomTarget, group);
}

bool MonitoringSection::commitPort() {
  const ps::PortEntry entry = ps::parseCustomPort(port_->text().toStdString());
  const bool refused = entry.kind == ps::PortEntry::Kind::refused;
  portHint_->setVisible(refused);
  port_->setProperty("refused", refused);
  port_->style()->polish(port_);
  if (refused) return false;
  engine_.setCustomTargetPort(entry.port);
  return true;
}

}  // namespace app::gui::settings
