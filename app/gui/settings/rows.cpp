/*
 * Makes the settings' controls, gives them their fonts, names and accessible titles, and appends
 * them to a caller's column. New widgets take their parent from column->parentWidget(), so the
 * column must already be installed on a widget, as sectionColumn and addGroup do. The builders
 * leave values to the caller, who binds the returned control; only the setting note follows its
 * model by itself.
 */
#include "gui/settings/rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/components/clamped_text.h"
#include "gui/components/panel_parts.h"
#include "gui/components/zr_toggle.h"
#include "gui/logs/logs_style.h"
#include "gui/settings/picker.h"
#include "gui/theme/color.h"
#include "gui/theme/font.h"
#include "qt/live/service_settings.h"

namespace app::gui::settings {

using present::Token;

namespace {


class Separator : public QWidget {
 public:
  explicit Separator(QWidget* parent) : QWidget(parent) {
    setFixedHeight(9);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Of the nine pixel rows only row 4 is painted; 0–3 and 5–8 stay empty. The fixed height and
    // this offset have to change together.
    QPainter(this).fillRect(QRect(0, 4, width(), 1), color(Token::fill10));
  }
};

// Puts a title and a control side by side in a holder of their own. The control may arrive without
// a parent: the holder becomes its parent and so its owner.
QWidget* row(QVBoxLayout* column, const QString& label, QWidget* control) {
  auto* holder = new QWidget(column->parentWidget());
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // The title takes all the spare width (stretch 1 against the control's 0), which pushes the
  // control to the right edge.
  layout->addWidget(rowTitle(label, holder), 1, Qt::AlignVCenter);
  control->setParent(holder);
  layout->addWidget(control, 0, Qt::AlignVCenter);
  column->addWidget(holder);
  return holder;
}

}  // namespace

// Passing the section to the layout installs it there, which gives the add functions their
// parentWidget(). A widget holds one layout, so call this once per section.
QVBoxLayout* sectionColumn(QWidget* section) {
  auto* column = new QVBoxLayout(section);
  column->setContentsMargins(16, 14, 16, 16);
  column->setSpacing(14);
  return column;
}

// Border and padding add up to the same in both field states, 1 + 4 and 1 + 7 at rest, 2 + 3 and 2
// + 6 in focus, so the text does not jump when a field gains focus. A button reserves its 2 px
// with a transparent border for the same reason. The refused and destructive rules match dynamic
// properties, which Qt reads when it polishes the widget: one changed later shows only after a
// repolish.
QString sectionStyleSheet() {
  return QStringLiteral(
             "QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
             "  padding: 4px 7px; selection-background-color: %4; selection-color: %2; }"
             "QLineEdit:focus { border: 2px solid %4; padding: 3px 6px; }"
             "QLineEdit[refused=\"true\"] { border: 1px solid %7; }"
             "QPushButton { background: %3; color: %2; border: 2px solid transparent;"
             "  border-radius: 6px; padding: 3px 10px; }"
             "QPushButton:hover { background: %5; }"
             "QPushButton:pressed { background: %1; }"
             "QPushButton:disabled { color: %6; background: %1; }"
             "QPushButton:focus { outline: none; border-color: %4; }"
             "QPushButton[destructive=\"true\"] { color: %7; }"
             "QToolTip { background: %8; color: %2; border: 1px solid %3; padding: 3px; }")
      .arg(css(Token::fill06), css(Token::textPrimary), css(Token::fill10), css(Token::accent),
           css(Token::fill14), css(Token::textFaint), css(Token::redSoft), css(Token::popoverBG));
}

QLabel* rowTitle(const QString& text, QWidget* parent) {
  return makeLabel(parent, text, pixelFont(13), Token::textSecondary);
}

ZRToggle* addToggleRow(QVBoxLayout* column, const QString& title, const QString& name) {
  auto* toggle = new ZRToggle;
  toggle->setObjectName(name);
  // The visible title is a separate label, so the switch needs the name itself for screen readers.
  toggle->setAccessibleName(title);
  row(column, title, toggle);
  return toggle;
}

QLabel* addValueRow(QVBoxLayout* column, const QString& label, const QString& name) {
  QLabel* value = makeLabel(nullptr, {}, pixelFont(13), Token::textLabel);
  value->setObjectName(name);
  row(column, label, value);
  return value;
}

Picker* addPickerRow(QVBoxLayout* column, const QString& label, const QStringList& options,
                     const QString& name) {
  auto* picker = new Picker;
  picker->setObjectName(name);
  picker->setAccessibleName(label);
  // Adding items to an empty combo box selects the first one, so the caller has to set the model's
  // choice afterwards, or -1 for none.
  picker->addItems(options);
  // The fixed width overrides the picker's sizeHint; an option too long for it is elided when
  // painted.
  picker->setFixedWidth(120);
  row(column, label, picker);
  return picker;
}

ClampedText* addCaption(QVBoxLayout* column, const QString& text) {
  auto* caption = new ClampedText(column->parentWidget());
  caption->setFont(pixelFont(11));
  caption->setColor(color(Token::textFaint));
  caption->setMaxLines(0);
  caption->setText(text);
  column->addWidget(caption);
  return caption;
}

// The note reads its text once here and again on every settingNotesChanged. That first read can
// already call `shown`, before this function has returned, so whatever the callback uses must
// exist by then.
ClampedText* addSettingNote(QVBoxLayout* column, qt::ServiceSettings& settings, live::SettingField field,
                            std::function<void()> shown) {
  auto* note = new ClampedText(column->parentWidget());
  note->setObjectName(QStringLiteral("settingNote"));
  note->setFont(pixelFont(11));
  note->setColor(color(Token::amber));
  note->setMaxLines(0);
  note->hide();
  column->addWidget(note);
  auto show = [note, &settings, field, shown] {
    const QString text = QString::fromStdString(settings.settingNote(field));
    // Compared before setText, while the label still holds the old line. The same note signalled
    // twice runs `shown` once; a note that was cleared in between counts as new and runs it again.
    const bool appears = !text.isEmpty() && text != note->text();
    note->setText(text);
    note->setVisible(!text.isEmpty());
    if (appears && shown) shown();
  };
  show();
  // With the note as context the connection ends when the note is destroyed, so the captured
  // pointer cannot be used after that.
  QObject::connect(&settings, &qt::ServiceSettings::settingNotesChanged, note, show);
  return note;
}

void addSeparator(QVBoxLayout* column) { column->addWidget(new Separator(column->parentWidget())); }

QVBoxLayout* addGroup(QVBoxLayout* column, const QString& name) {
  auto* group = new QWidget(column->parentWidget());
  group->setObjectName(name);
  auto* items = new QVBoxLayout(group);
  items->setContentsMargins(0, 0, 0, 0);
  // Copies the outer spacing, so rows inside the group stand as far apart as those around it.
  items->setSpacing(column->spacing());
  column->addWidget(group);
  return items;
}

QLineEdit* addFieldBlock(QVBoxLayout* column, const QString& label, const QString& placeholder,
                         const QString& name, const QString& caption) {
  auto* block = new QWidget(column->parentWidget());
  auto* layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  addCaption(layout, label);
  auto* field = new QLineEdit(block);
  field->setObjectName(name);
  field->setAccessibleName(label);
  field->setFont(pixelFont(12));
  field->setPlaceholderText(placeholder);
  // The style sheet has no colour for the placeholder, so it is set through the palette.
  QPalette palette = field->palette();
  palette.setColor(QPalette::PlaceholderText, color(Token::textFaint));
  field->setPalette(palette);
  layout->addWidget(field);
  if (!caption.isEmpty()) addCaption(layout, caption);
  column->addWidget(block);
  return field;
}

QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent, bool destructive) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setFont(pixelFont(12, Weight::medium));
  button->setCursor(Qt::PointingHandCursor);
  // A click does not take the focus, so a field being edited keeps it when a button is pressed.
  button->setFocusPolicy(Qt::TabFocus);
  if (destructive) button->setProperty("destructive", true);
  return button;
}

QPushButton* addButton(QVBoxLayout* column, const QString& text, const QString& name,
                       bool destructive) {
  QPushButton* button = makeButton(text, name, column->parentWidget(), destructive);
  // Without the alignment the layout would stretch the button over the whole column.
  column->addWidget(button, 0, Qt::AlignLeft);
  return button;
}

void showValue(ZRToggle* toggle, bool on) {
  if (toggle->isOn() != on) toggle->setOn(on);
}

void showText(QLineEdit* field, const QString& text) {
  // An update that arrives while the field has focus is dropped, not kept for later; the caller
  // has to call again to show it.
  if (field->hasFocus() || field->text() == text) return;
  field->setText(text);
}

}  // namespace app::gui::settings
