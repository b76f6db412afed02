/*
 * Gives painted widgets accessible objects. Qt's query reaches factory(), which picks an interface
 * from what the widget is at that moment, or returns null so that Qt makes its usual one. A
 * figure's value is kept as a property on the widget, so its interface holds no copy. A picker's
 * segments are not widgets: their interfaces are made on demand, registered with Qt and deleted
 * along with the picker's own. The functions that mark a widget install the factory first, then
 * drop an interface made too early.
 */
#include "gui/components/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <map>

#include "gui/components/clamped_text.h"

namespace app::gui {

namespace {

// The property's presence is what marks a widget as a figure: one set to an empty string is still
// a figure.
constexpr const char* kFigureValue = "korvanelleAccessibleValue";

// A figure: static text whose name says what it measures and whose value
// says the figure.
class FigureAccessible : public QAccessibleWidget {
 public:
  explicit FigureAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return accessibleFigureValue(widget());
    return QAccessibleWidget::text(t);
  }
};

// A painted paragraph reads as its text.
class ParagraphAccessible : public QAccessibleWidget {
 public:
  explicit ParagraphAccessible(ClampedText* w) : QAccessibleWidget(w, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    // A name set on the widget wins over the painted text. The cast below holds because the
    // constructor accepts nothing but a ClampedText.
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      return static_cast<ClampedText*>(widget())->text();
    }
    return QAccessibleWidget::text(t);
  }
};

// SegmentedAccess is not a QObject type, so this casts across from the widget to its other base.
// The result is null for a null widget and for one that does not implement it.
SegmentedAccess* segmentsOf(QWidget* w) { return w ? dynamic_cast<SegmentedAccess*>(w) : nullptr; }

// One segment: a page tab of its picker, selected or not, pressed by an
// assistive tool as by a click.
class SegmentAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  SegmentAccessible(QWidget* control, int index) : control_(control), index_(index) {}

  // A segment keeps only its index, so it can outlive its place: when a picker shrinks from 3
  // segments to 2, the object for index 2 turns invalid.
  bool isValid() const override {
    auto* s = segmentsOf(control_);
    return s && index_ < s->segmentCount();
  }
  // No QObject stands behind a segment, so window, parent and state are all reached through the
  // control.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    return control_ ? control_->window()->windowHandle() : nullptr;
  }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(control_);
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    auto* s = segmentsOf(control_);
    return s && t == QAccessible::Name ? s->segmentTitle(index_) : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    auto* s = segmentsOf(control_);
    if (!s) return {};
    const QRect r = s->segmentBounds(index_);
    // Qt expects screen coordinates here. Only the corner is mapped, since the size stays the
    // same.
    return QRect(control_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::PageTab; }
  QAccessible::State state() const override {
    QAccessible::State st;
    auto* s = segmentsOf(control_);
    st.selectable = true;
    st.selected = s && s->selectedSegment() == index_;
    st.invisible = !control_ || !control_->isVisible();
    st.disabled = !control_ || !control_->isEnabled();
    return st;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    // The cast moves the pointer to the second base. Passing plain this as void* would hand Qt the
    // address of the wrong one.
    return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                              : nullptr;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // A disabled control ignores the press, as it would a click, and so does a control that is
    // already gone.
    if (auto* s = segmentsOf(control_); s && name == pressAction() && control_->isEnabled()) {
      s->pressSegment(index_);
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QWidget> control_;
  int index_;
};

// The picker: a page-tab list whose children are its segments; while it has
// the focus, the selected segment is the focused child.
class SegmentedAccessible : public QAccessibleWidget {
 public:
  explicit SegmentedAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::PageTabList) {}
  ~SegmentedAccessible() override {
    // Qt owns the registered segments, so they are released by id and not with delete.
    for (const auto& [index, id] : children_) QAccessible::deleteAccessibleInterface(id);
  }
  // No null check is needed for the cast: the factory makes this object only for widgets that
  // implement SegmentedAccess.
  int childCount() const override { return segmentsOf(widget())->segmentCount(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    // The same index gives the same object again, so ids known to an assistive tool stay stable.
    // Entries past a shrunken count stay in the map but are refused by the range check above.
    if (auto it = children_.find(index); it != children_.end()) {
      return QAccessible::accessibleInterface(it->second);
    }
    auto* segment = new SegmentAccessible(widget(), index);
    children_[index] = QAccessible::registerAccessibleInterface(segment);
    return segment;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // Only segments already handed out by child() can match; anything else is -1.
    for (const auto& [index, id] : children_) {
      if (QAccessible::accessibleInterface(id) == child) return index;
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    for (int i = 0; i < childCount(); ++i) {
      // Both the point and rect() are in screen coordinates. Segments not asked for before are
      // created on the way.
      if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y)) return c;
    }
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const int selected = segmentsOf(widget())->selectedSegment();
    return widget()->hasFocus() && selected >= 0 ? child(selected) : nullptr;
  }

 private:
  mutable std::map<int, QAccessible::Id> children_;
};

QAccessibleInterface* factory(const QString&, QObject* object) {
  auto* w = qobject_cast<QWidget*>(object);
  if (!w) return nullptr;
  // The figure check comes first, so a ClampedText that was given a value reads as a figure and
  // not as a paragraph.
  if (w->property(kFigureValue).isValid()) return new FigureAccessible(w);
  if (segmentsOf(w)) return new SegmentedAccessible(w);
  if (auto* text = qobject_cast<ClampedText*>(w)) return new ParagraphAccessible(text);
  return nullptr;
}

// Qt may have made a plain interface for the widget before it became a
// figure or a picker (a name set while it was being built): drop it, so the
// next query comes to the factory.
template <typename Wanted>
void forgetPlainInterface(QWidget* widget) {
  // This query may itself create the interface. It then comes from the factory with the wanted
  // type and is kept, provided the caller has already marked the widget.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  if (iface && !dynamic_cast<Wanted*>(iface)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(iface));
  }
}

}  // namespace

void installAccessibleFactory() {
  // The static makes the installation run once, however often this is called.
  static const bool installed = [] {
    QAccessible::installFactory(factory);
    return true;
  }();
  (void)installed;
}

void setAccessibleFigure(QWidget* widget, const QString& name, const QString& value) {
  installAccessibleFactory();
  // Both flags compare with the old property, so they are read before it is overwritten. A first
  // call with an empty value gives changed false and first true: the interface is replaced but
  // nothing is announced.
  const bool changed = accessibleFigureValue(widget) != value;
  const bool first = !widget->property(kFigureValue).isValid();
  widget->setProperty(kFigureValue, value);
  // Must follow setProperty, because the factory recognises a figure by that property.
  if (first) forgetPlainInterface<FigureAccessible>(widget);
  if (widget->accessibleName() != name) widget->setAccessibleName(name);
  if (changed && QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
  }
}

QString accessibleFigureValue(const QWidget* widget) {
  return widget->property(kFigureValue).toString();
}

void makeSegmentedAccessible(QWidget* control) {
  installAccessibleFactory();
  forgetPlainInterface<SegmentedAccessible>(control);
}

void segmentSelected(QWidget* control, int index) {
  if (!QAccessible::isActive()) return;
  QAccessibleInterface* picker = QAccessible::queryAccessibleInterface(control);
  // child() checks the range, so an index of -1, for no selection, ends here without an event.
  QAccessibleInterface* segment = picker ? picker->child(index) : nullptr;
  if (!segment) return;
  QAccessible::State selected;
  // The event carries which flags changed, not their new values. A reader then asks state(), so
  // the control must have moved its selection before calling this.
  selected.selected = true;
  QAccessibleStateChangeEvent change(segment, selected);
  QAccessible::updateAccessibility(&change);
  // Focus moves to the segment only inside a focused picker, in agreement with focusChild().
  if (control->hasFocus()) {
    QAccessibleEvent focus(segment, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
  }
}

}  // namespace app::gui
