// The building blocks every settings section is made of, and their look:
//
//   switch row     title (13 px, secondary) · space · ZRToggle
//   value row      label (13 px, secondary) · space · value (13 px, label)
//   picker row     label · space · a 120-px pop-up picker
//   caption        11 px, faint, wrapping onto as many lines as it needs,
//                  never cut (DejaVu Sans runs wider than the captions were
//                  written for, so a one-line caption would lose its end)
//   separator      a hairline with 4 px above and below
//   field block    caption over a rounded text field (12 px)
//   button         a rounded push button, natural width, on its own line
//
// Each add* function appends to a section's column and returns the control
// the section binds. Controls get object names so that tests find them.
#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "core/live/settings_answer.h"
#include "core/present/tokens.h"
#include "gui/components/zr_toggle.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace app::qt {
class ServiceSettings;
}

namespace app::gui {

class ClampedText;
class Picker;

namespace settings {

// The column a section stands in: 16 px left and right, 14 above, 16
// below, elements 14 px apart.
QVBoxLayout* sectionColumn(QWidget* section);

// The style sheet of a section panel: fields, buttons, pickers' lists.
QString sectionStyleSheet();

ZRToggle* addToggleRow(QVBoxLayout* column, const QString& title, const QString& name);
QLabel* addValueRow(QVBoxLayout* column, const QString& label, const QString& name);
Picker* addPickerRow(QVBoxLayout* column, const QString& label, const QStringList& options,
                     const QString& name);
ClampedText* addCaption(QVBoxLayout* column, const QString& text);
void addSeparator(QVBoxLayout* column);
// A column of further controls in the section's spacing, for a switch to
// reveal (its widget is the returned layout's parentWidget()).
QVBoxLayout* addGroup(QVBoxLayout* column, const QString& name);
// `caption` (when not empty) is a caption under the field.
QLineEdit* addFieldBlock(QVBoxLayout* column, const QString& label, const QString& placeholder,
                         const QString& name, const QString& caption = {});

// A rounded push button; `destructive` draws its text in red.
QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent,
                        bool destructive = false);
QPushButton* addButton(QVBoxLayout* column, const QString& text, const QString& name,
                       bool destructive = false);

// A 13-px label in the secondary text colour.
QLabel* rowTitle(const QString& text, QWidget* parent);

// Sets a switch to the model's value unless it already shows it, so the
// echo of the user's own click does not cut the knob's slide short.
void showValue(ZRToggle* toggle, bool on);

// A switch bound to one of a model's Booleans (the service settings or the
// application's preferences): it shows the value (and `reveals`, when
// given, only while it is on); a click writes it and then, when `send` is
// given, sends its section.
template <typename Model>
void bindSwitch(ZRToggle* toggle, Model& model, bool (Model::*get)() const, void (Model::*set)(bool),
                void (Model::*changed)(), void (Model::*send)() = nullptr, QWidget* reveals = nullptr) {
  auto show = [toggle, reveals, &model, get] {
    showValue(toggle, (model.*get)());
    if (reveals) reveals->setVisible((model.*get)());
  };
  show();
  QObject::connect(&model, changed, toggle, show);
  QObject::connect(toggle, &ZRToggle::toggled, toggle, [&model, set, send](bool on) {
    (model.*set)(on);
    if (send) (model.*send)();
  });
}

// The line under a control whose value the service stored otherwise than
// sent, or did not store (ServiceSettings::settingNote): hidden while there is
// none. `shown`, when given, runs as a line appears, so that a field the
// user still has focus in shows the value the service holds.
ClampedText* addSettingNote(QVBoxLayout* column, qt::ServiceSettings& settings, live::SettingField field,
                            std::function<void()> shown = {});

// Sets a field's text to the model's value unless the user is editing it
// or it already reads so (the cursor stays where it is).
void showText(QLineEdit* field, const QString& text);

}  // namespace settings
}  // namespace app::gui
