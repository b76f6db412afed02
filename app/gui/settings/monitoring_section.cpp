/*
 * Connects the monitoring controls to ServiceSettings in two steps, writing the model and then
 * sending a section to the service. Sliders write while they move and send when committed; text
 * fields keep a draft and do both when applied. The test server and the sliders share the
 * monitoring section, while the custom server's switch, name, host and port share another. The
 * port has its own path, because its text must parse before it may reach the model.
 */
#include "gui/settings/monitoring_section.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "core/present/settings/controls.h"
#include "core/present/settings/labels.h"
#include "gui/components/clamped_text.h"
#include "gui/components/to_qstring.h"
#include "gui/components/zr_toggle.h"
#include "gui/settings/rows.h"
#include "gui/settings/settings_slider.h"
#include "gui/theme/color.h"
#include "qt/live/service_settings.h"

namespace app::gui::settings {

using qt::ServiceSettings;
namespace ps = present::settings;

namespace {


// A value row over its slider: the row follows the model, the slider writes
// it on every step and sends the monitoring section when committed.
void addThreshold(QVBoxLayout* column, ServiceSettings& settings, const QString& label, const QString& name,
                  const ps::SliderScale& scale, double (ServiceSettings::*get)() const,
                  void (ServiceSettings::*set)(double), void (ServiceSettings::*changed)(),
                  std::string (*text)(double), live::SettingField field) {
  // The name is a stem for the object names: "loss" gives "lossValue" and "lossSlider".
  QLabel* value = addValueRow(column, label, name + QStringLiteral("Value"));
  auto* slider = new SettingsSlider(scale, column->parentWidget());
  slider->setObjectName(name + QStringLiteral("Slider"));
  slider->setAccessibleName(label);
  column->addWidget(slider);
  addSettingNote(column, settings, field);
  auto show = [value, slider, &settings, get, text] {
    value->setText(toQString(text((settings.*get)())));
    slider->showModelValue((settings.*get)());
  };
  // Called once for the starting value, then on each change signal, so the row's text comes from
  // the model even while the slider is dragged.
  show();
  QObject::connect(&settings, changed, slider, show);
  // A drag only changes the model; the service hears of it once, on commit, and not for every step
  // on the way.
  QObject::connect(slider, &SettingsSlider::moved, slider, [&settings, set](double v) { (settings.*set)(v); });
  QObject::connect(slider, &SettingsSlider::committed, slider, [&settings] { settings.updateMonitoring(); });
}

// A text field whose text is a draft until it is applied: Return, or
// leaving the field, writes the model and sends the section (leaving only
// when the text differs from the model). So the field never shows a value
// the service does not have as if it were set, and a later send of the
// section (a slider let go) carries nothing the user did not apply. Typing
// or pasting past what the service takes is cut to fit, and a line says so.
void bindField(QLineEdit* field, ServiceSettings& settings, QString (ServiceSettings::*get)() const,
               void (ServiceSettings::*set)(const QString&), void (ServiceSettings::*changed)(),
               void (ServiceSettings::*send)(), size_t maxBytes) {
  // The field must sit in a block whose layout is a QVBoxLayout, because the line about cut text
  // is added to that layout.
  field->setText((settings.*get)());
  QObject::connect(&settings, changed, field, [field, &settings, get] { showText(field, (settings.*get)()); });
  auto* column = qobject_cast<QVBoxLayout*>(field->parentWidget()->layout());
  ClampedText* cut = addCaption(column, toQString(ps::fieldLimitNote(maxBytes)));
  cut->setObjectName(field->objectName() + QStringLiteral("Cut"));
  cut->setColor(color(present::Token::amber));
  cut->hide();
  // The text before each edit, to cut only what an edit brought in.
  field->setProperty("fitted", field->text());
  // Connected after the handler that shows the model's value, and Qt calls the slots in that
  // order, so the text remembered here is the one the field ends up with.
  QObject::connect(&settings, changed, field,
                   [field] { field->setProperty("fitted", field->text()); });
  // textEdited comes only from the user's edits, so the setText() below does not call this handler
  // again.
  QObject::connect(field, &QLineEdit::textEdited, field, [field, cut, maxBytes](const QString& t) {
    // The limit counts UTF-8 bytes, not characters: "né" is two characters but three bytes.
    const std::string after = t.toStdString();
    const bool over = after.size() > maxBytes;
    cut->setVisible(over);
    if (over) {
      // The text before the edit tells fitEdit() which part is new, so a paste into the middle
      // loses some of the paste and not the tail that was already there.
      const ps::FittedEdit fit =
          ps::fitEdit(field->property("fitted").toString().toStdString(), after, maxBytes);
      // setText() moves the cursor to the end, so it is put back afterwards. The fit gives the
      // cursor in bytes while QLineEdit counts UTF-16 units: byte 3 in "né" becomes position 2.
      field->setText(QString::fromStdString(fit.text));
      field->setCursorPosition(
          static_cast<int>(QString::fromStdString(fit.text.substr(0, fit.cursor)).size()));
    }
    // Runs after every edit, cut or not; otherwise the next cut would be measured against an
    // outdated text.
    field->setProperty("fitted", field->text());
  });
  auto apply = [field, &settings, get, set, send](bool always) {
    if (!always && field->text() == (settings.*get)()) return;
    (settings.*set)(field->text());
    (settings.*send)();
  };
  // Return sends even when the text equals the model, so the user can send the same value again.
  // Clearing the focus raises editingFinished, but by then the model has been written, and
  // apply(false) stops where the two agree.
  QObject::connect(field, &QLineEdit::returnPressed, field, [field, apply] {
    apply(true);
    field->clearFocus();
  });
  QObject::connect(field, &QLineEdit::editingFinished, field, [apply] { apply(false); });
}

// The line under a field, in its block; the field then shows the value the
// service holds even while the user is still in it.
void addFieldNote(QLineEdit* field, ServiceSettings& settings, live::SettingField which,
                  QString (ServiceSettings::*get)() const) {
  // Writes the text directly instead of through showText(), since here the user's draft is meant
  // to be replaced.
  addSettingNote(qobject_cast<QVBoxLayout*>(field->parentWidget()->layout()), settings, which,
                 [field, &settings, get] { field->setText((settings.*get)()); });
}

}  // namespace

// The settings are held by reference in the member and in the handlers, so they must outlive the
// section.
MonitoringSection::MonitoringSection(ServiceSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  QVBoxLayout* column = sectionColumn(this);

  QLineEdit* server = addFieldBlock(
      column, QStringLiteral("Test server — what your connection is measured against"),
      toQString(ps::testServerPlaceholder()), QStringLiteral("testServer"),
      QStringLiteral("IP or domain. Leave empty for the default. Applied when you press Return or "
                     "leave the field — takes effect on the next ping."));
  bindField(server, settings, &ServiceSettings::primaryTargetHost,
            &ServiceSettings::setPrimaryTargetHost, &ServiceSettings::primaryTargetHostChanged,
            &ServiceSettings::updateMonitoring, ps::kHostFieldBytes);
  addFieldNote(server, settings, live::SettingField::primaryTarget, &ServiceSettings::primaryTargetHost);
  addSeparator(column);

  addThreshold(column, settings, QStringLiteral("Ping interval"), QStringLiteral("interval"),
               ps::kIntervalSlider, &ServiceSettings::pingIntervalMs, &ServiceSettings::setPingIntervalMs,
               &ServiceSettings::pingIntervalMsChanged, &ps::intervalLabel, live::SettingField::interval);
  addThreshold(column, settings, QStringLiteral("Packet-loss threshold"), QStringLiteral("loss"),
               ps::kLossSlider, &ServiceSettings::lossThresholdPct, &ServiceSettings::setLossThresholdPct,
               &ServiceSettings::lossThresholdPctChanged, &ps::lossThresholdLabel, live::SettingField::lossThreshold);
  addThreshold(column, settings, QStringLiteral("Latency threshold"), QStringLiteral("latency"),
               ps::kLatencySlider, &ServiceSettings::latencyThresholdMs, &ServiceSettings::setLatencyThresholdMs,
               &ServiceSettings::latencyThresholdMsChanged, &ps::latencyThresholdLabel,
               live::SettingField::latencyThreshold);
  addCaption(column, QStringLiteral("Warn when loss, latency, or jitter exceeds these levels."));
  addSeparator(column);

  ZRToggle* custom = addToggleRow(column, QStringLiteral("Monitor a custom server"),
                                  QStringLiteral("customServer"));
  // The custom server's fields live in a group of their own; its widget is handed to bindSwitch()
  // at the end, together with the switch.
  QVBoxLayout* fields = addGroup(column, QStringLiteral("customServerGroup"));
  QWidget* group = fields->parentWidget();

  QLineEdit* name = addFieldBlock(fields, QStringLiteral("Name"), QStringLiteral("Work VPN"),
                                  QStringLiteral("customName"));
  bindField(name, settings, &ServiceSettings::customTargetLabel,
            &ServiceSettings::setCustomTargetLabel, &ServiceSettings::customTargetLabelChanged,
            &ServiceSettings::updateCustomTarget, ps::kNameFieldBytes);
  addFieldNote(name, settings, live::SettingField::customLabel, &ServiceSettings::customTargetLabel);
  QLineEdit* host = addFieldBlock(fields, QStringLiteral("Host"), QStringLiteral("IP or domain, e.g. 10.8.0.1"),
                                  QStringLiteral("customHost"));
  bindField(host, settings, &ServiceSettings::customTargetHost,
            &ServiceSettings::setCustomTargetHost, &ServiceSettings::customTargetHostChanged,
            &ServiceSettings::updateCustomTarget, ps::kHostFieldBytes);
  addFieldNote(host, settings, live::SettingField::customHost, &ServiceSettings::customTargetHost);

  // Does not use bindField(): the model holds an optional number, not text, so the entry goes
  // through commitPort().
  port_ = addFieldBlock(fields, QStringLiteral("TCP port — used only if the server blocks ping"),
                        QStringLiteral("e.g. 443 (optional)"), QStringLiteral("customPort"));
  port_->setMaxLength(12);
  // Hidden until commitPort() refuses an entry; typing alone never brings it up.
  portHint_ = addCaption(qobject_cast<QVBoxLayout*>(port_->parentWidget()->layout()),
                         toQString(std::string(ps::kCustomPortHint)));
  portHint_->setObjectName(QStringLiteral("customPortHint"));
  portHint_->setColor(color(present::Token::redSoft));
  portHint_->hide();
  addSettingNote(qobject_cast<QVBoxLayout*>(port_->parentWidget()->layout()), settings,
                 live::SettingField::customPort,
                 [this] { port_->setText(toQString(ps::portText(settings_.customTargetPort()))); });
  port_->setText(toQString(ps::portText(settings.customTargetPort())));
  connect(&settings, &ServiceSettings::customTargetPortChanged, port_,
          [this] { showText(port_, toQString(ps::portText(settings_.customTargetPort()))); });
  // Only takes the mark away. A half-typed port is therefore not complained about before the user
  // applies it.
  connect(port_, &QLineEdit::textEdited, this, [this](const QString& t) {
    // The hint goes as soon as the text is acceptable again.
    if (ps::parseCustomPort(t.toStdString()).kind != ps::PortEntry::Kind::refused) {
      portHint_->hide();
      port_->setProperty("refused", false);
      port_->style()->polish(port_);
    }
  });
  // An accepted port is sent even if unchanged, as with the other fields. The focus is cleared
  // after the model is written, so the editingFinished this causes finds no difference and sends
  // nothing more.
  connect(port_, &QLineEdit::returnPressed, this, [this] {
    if (!commitPort()) return;  // stays in the field, hint shown
    settings_.updateCustomTarget();
    port_->clearFocus();
  });
  // Leaving the field applies it as Return does, when it changed.
  connect(port_, &QLineEdit::editingFinished, this, [this] {
    // Taken first because commitPort() overwrites the model. The optional also tells no port from
    // a port, so going from one to the other counts as a change.
    const std::optional<qint64> before = settings_.customTargetPort();
    if (commitPort() && settings_.customTargetPort() != before) settings_.updateCustomTarget();
  });

  addCaption(
      fields,
      QStringLiteral("While on, this server is the second leg in the popover and automatic "
                     "app detection is paused. Applied when you press Return or leave a field."));

  addSettingNote(column, settings, live::SettingField::customEnabled);
  // Bound last, when the group and its fields exist.
  bindSwitch(custom, settings, &ServiceSettings::customTargetEnabled, &ServiceSettings::setCustomTargetEnabled,
             &ServiceSettings::customTargetEnabledChanged, &ServiceSettings::updateCustomTarget, group);
}

// Parses the field and writes the model only if the entry is accepted; a refused one leaves the
// former port in force. It sends nothing itself: the callers do that on true, each by its own
// rule. Return can lead here twice, once for returnPressed and once for editingFinished, which is
// harmless as the same text gives the same result.
bool MonitoringSection::commitPort() {
  const ps::PortEntry entry = ps::parseCustomPort(port_->text().toStdString());
  const bool refused = entry.kind == ps::PortEntry::Kind::refused;
  portHint_->setVisible(refused);
  port_->setProperty("refused", refused);
  // Qt does not re-evaluate style sheet rules when a property changes, so the field is polished
  // again to show or drop the refused look.
  port_->style()->polish(port_);
  if (refused) return false;
  settings_.setCustomTargetPort(entry.port);
  return true;
}

}  // namespace app::gui::settings
